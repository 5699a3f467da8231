"""The floor check on small trees of its own: what it lets pass, what it names, and a README
without its order line."""
import os
import subprocess
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-floors")
ORDER = "Floors:\n\n    low < mid < top\n"


def run_check(files, readme=ORDER):
    """Runs the check on a tree of the given files (path: text); (exit code, output)."""
    with tempfile.TemporaryDirectory() as top:
        for folder in ("low", "mid", "top", "tests"):
            os.makedirs(os.path.join(top, folder))
        with open(os.path.join(top, "README.md"), "w", encoding="utf-8") as out:
            out.write(readme)
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(top, path)), exist_ok=True)
            with open(os.path.join(top, path), "w", encoding="utf-8") as out:
                out.write(text)
        done = subprocess.run(["/usr/bin/python3", CHECK, top], capture_output=True,
                              text=True, check=False)
        return done.returncode, done.stdout + done.stderr


class CheckFloors(unittest.TestCase):
    def test_includes_that_go_down_pass_and_climbs_are_named(self):
        cases = [
            # (file, its text, the report expected or None when the include is fine)
            ("mid/a/a.cpp", '#include "low/x.h"\n#include "mid/b.h"\n', None),
            ("mid/a/a.cpp", '#include <net/if.h>\n#include "a.h"\n', None),
            ("low/x.cpp", '#include "low/x.h"\n\n#include "mid/a/a.h"\n',
             'low/x.cpp:3: #include "mid/a/a.h" climbs from low/ to mid/'),
            ("mid/a/a_test.cpp", '  #  include "top/t.h"\n',
             'mid/a/a_test.cpp:1: #include "top/t.h" climbs from mid/ to top/'),
            ("mid/a/a.h", '#include "tests/fixture.h"\n',
             'mid/a/a.h:1: #include "tests/fixture.h" reaches tests/, which is not a floor'),
            ("mid/testing/support.h", '#include "top/t.h"\n#include "tests/f.h"\n', None),
            ("tests/e2e.cpp", '#include "top/t.h"\n', None),
        ]
        for path, text, report in cases:
            with self.subTest(path=path, text=text):
                code, output = run_check({path: text})
                if report is None:
                    self.assertEqual((code, output), (0, ""))
                else:
                    self.assertEqual(code, 1, output)
                    self.assertIn(report + "\n", output)

    def test_the_order_must_be_named_once_and_exist(self):
        cases = [
            ("no order here\n", "exactly one line"),
            (ORDER + "\n    low < top\n", "exactly one line"),
            ("    low < gone < top\n", "gone/"),
        ]
        for readme, complaint in cases:
            with self.subTest(readme=readme):
                code, output = run_check({}, readme)
                self.assertNotEqual(code, 0)
                self.assertIn(complaint, output)


if __name__ == "__main__":
    unittest.main()
