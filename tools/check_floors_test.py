"""The floor check on small trees of its own: what it lets pass, what it names, and a README
without its order line; the same for the rooms of a folder that names its own order."""
import os
import subprocess
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-floors")
ORDER = "Floors:\n\n    low < mid < top\n"
ROOMS = "Rooms:\n\n    base < gear < glue\n"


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

    def test_rooms_of_a_folder_with_its_own_order(self):
        # The floor mid/ orders its rooms, as wifi/ does; every room exists.
        tree = {"mid/README.md": ROOMS, "mid/base/b.h": "", "mid/gear/g.h": "",
                "mid/glue/u.h": "", "mid/tools/t.cpp": ""}
        cases = [
            ("mid/glue/u.cpp", '#include "mid/base/b.h"\n#include "mid/gear/g.h"\n'
             '#include "mid/glue/v.h"\n#include "low/x.h"\n', None),
            ("mid/base/deep/b.cpp", '#include "mid/base/b.h"\n\n'
             '#include "mid/glue/u.h"\n',
             'mid/base/deep/b.cpp:3: #include "mid/glue/u.h" climbs from '
             'mid/base/ to mid/glue/'),
            ("mid/gear/g_test.cpp", '#include "mid/glue/u.h"\n',
             'mid/gear/g_test.cpp:1: #include "mid/glue/u.h" climbs from '
             'mid/gear/ to mid/glue/'),
            ("mid/gear/g.cpp", '#include "mid/tools/t.h"\n',
             'mid/gear/g.cpp:1: #include "mid/tools/t.h" reaches mid/tools/, '
             'which is not a room'),
            # The shared test support, a room's own testing/ and the tools are not checked;
            # every room may use the shared test support.
            ("mid/base/b_test.cpp", '#include "mid/testing/fake.h"\n', None),
            ("mid/testing/fake.h", '#include "mid/glue/u.h"\n', None),
            ("mid/base/testing/rig.h", '#include "mid/glue/u.h"\n', None),
            ("mid/tools/t.cpp", '#include "mid/glue/u.h"\n', None),
            # The floors still hold inside the rooms.
            ("mid/glue/u.cpp", '#include "top/t.h"\n',
             'mid/glue/u.cpp:1: #include "top/t.h" climbs from mid/ to top/'),
        ]
        for path, text, report in cases:
            with self.subTest(path=path, text=text):
                code, output = run_check(dict(tree, **{path: text}))
                if report is None:
                    self.assertEqual((code, output), (0, ""))
                else:
                    self.assertEqual(code, 1, output)
                    self.assertIn(report + "\n", output)
                    if "climbs from mid/base" in report or "climbs from mid/gear" in report:
                        self.assertIn("includes inside mid/ must go down: "
                                      "base < gear < glue", output)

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

    def test_a_folders_order_must_be_named_once_and_exist(self):
        rooms = {"mid/base/b.h": "", "mid/gear/g.h": "", "mid/glue/u.h": ""}
        cases = [
            ("A README without an order: no rooms to check.\n", None),
            (ROOMS + "\n    base < glue\n", "mid/README.md must name the order on exactly one"),
            ("    base < gone < glue\n", "mid/gone/"),
            ("    base < gear < base\n", "given twice"),
        ]
        for readme, complaint in cases:
            with self.subTest(readme=readme):
                code, output = run_check(dict(rooms, **{"mid/README.md": readme,
                                                        "mid/base/b.cpp":
                                                        '#include "mid/glue/u.h"\n'}))
                if complaint is None:
                    self.assertEqual((code, output), (0, ""))
                else:
                    self.assertNotEqual(code, 0)
                    self.assertIn(complaint, output)


if __name__ == "__main__":
    unittest.main()
