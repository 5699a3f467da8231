"""Runs one share of an end-to-end test file, so that ctest can spread a long file's cases:

    shard.py MODULE INDEX COUNT

loads every test of MODULE (as "python3 -m unittest MODULE" would), takes those at the
positions INDEX, INDEX + COUNT, ... (INDEX from 1, in the file's order) and runs them
verbosely. The COUNT shares of a file together run each of its tests once, whatever classes
and tests the file has or gains.
"""
import sys
import unittest


def flattened(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from flattened(item)
        else:
            yield item


def main(arguments):
    if len(arguments) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    module, index, count = arguments[0], int(arguments[1]), int(arguments[2])
    if not 1 <= index <= count:
        print(f"shard.py: share {index} of {count}?", file=sys.stderr)
        return 2
    tests = list(flattened(unittest.defaultTestLoader.loadTestsFromName(module)))
    share = unittest.TestSuite(tests[index - 1::count])
    print(f"{module}: share {index} of {count}, {share.countTestCases()} of {len(tests)} tests",
          file=sys.stderr)
    result = unittest.TextTestRunner(verbosity=2).run(share)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
