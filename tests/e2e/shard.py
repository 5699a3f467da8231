"""Runs one share of an end-to-end test file, so that ctest can spread a long file's cases:

    shard.py MODULE INDEX COUNT

loads every test of MODULE (as "python3 -m unittest MODULE" would), deals them out as
units (a class with tests that run in the order of their numbers, test_1_..., is one unit:
they build on each other; every other test is a unit of its own), takes the units at the
positions INDEX, INDEX + COUNT, ... (INDEX from 1, in the file's order) and runs them
verbosely. The COUNT shares of a file together run each of its tests once, whatever classes
and tests the file has or gains.
"""
import re
import sys
import unittest

NUMBERED = re.compile(r"test_\d")


def flattened(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from flattened(item)
        else:
            yield item


def units(tests):
    """The tests in lists that run in one share, in the file's order."""
    numbered = {type(test) for test in tests if NUMBERED.match(test._testMethodName)}
    found, of_class = [], {}
    for test in tests:
        cls = type(test)
        if cls not in numbered:
            found.append([test])
        elif cls in of_class:
            of_class[cls].append(test)
        else:
            of_class[cls] = [test]
            found.append(of_class[cls])
    return found


def main(arguments):
    if len(arguments) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    module, index, count = arguments[0], int(arguments[1]), int(arguments[2])
    if not 1 <= index <= count:
        print(f"shard.py: share {index} of {count}?", file=sys.stderr)
        return 2
    tests = list(flattened(unittest.defaultTestLoader.loadTestsFromName(module)))
    share = unittest.TestSuite(test for unit in units(tests)[index - 1::count] for test in unit)
    print(f"{module}: share {index} of {count}, {share.countTestCases()} of {len(tests)} tests",
          file=sys.stderr)
    result = unittest.TextTestRunner(verbosity=2).run(share)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
