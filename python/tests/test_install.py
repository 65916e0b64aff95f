"""cmake --install puts the package where the interpreter finds it: under the
prefix, in the folder the interpreter itself keeps packages in."""

import os
import subprocess
import sys
import sysconfig

import pytest

from conftest import BUILD_DIR, EXAMPLES

INSTALL_DIR = os.environ.get("ARCSEG_PYTHON_INSTALL_DIR")
CMAKE = os.environ.get("ARCSEG_CMAKE", "cmake")


@pytest.fixture(scope="module")
def install_dir():
    if not INSTALL_DIR:
        pytest.fail("ARCSEG_PYTHON_INSTALL_DIR is not set (CTest sets it)")
    return INSTALL_DIR


def test_the_folder_is_the_interpreters_own(install_dir):
    assert not os.path.isabs(install_dir)
    assert sysconfig.get_path("platlib").endswith(os.sep + install_dir)
    if sys.executable == "/usr/bin/python3" and "/usr/lib/python3/dist-packages" in sys.path:
        # Debian's interpreter searches the folder under the default prefix and under /usr.
        assert os.path.join("/usr/local", install_dir) in sys.path
        assert os.path.join("/usr", install_dir) in sys.path


def test_an_installed_package_works_from_its_prefix(install_dir, tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", str(prefix), "--component", "python"],
                   check=True, capture_output=True)
    package = prefix / install_dir / "arcseg"
    assert (package / "__init__.py").is_file() and (package / "_plot.py").is_file()
    assert any(name.startswith("_arcseg.") and name.endswith(".so") for name in os.listdir(package))
    check = ("import arcseg, sys; "
             f"lists = arcseg.read_pixel_file({os.path.join(EXAMPLES, 'shapes.pix')!r}); "
             "records = arcseg.describe(lists, jobs=2); "
             "print(arcseg.__file__); print(sum(len(r) for r in records))")
    environment = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    environment["PYTHONPATH"] = str(prefix / install_dir)
    done = subprocess.run([sys.executable, "-c", check], capture_output=True, text=True, env=environment,
                          cwd=tmp_path, check=True)
    where, count = done.stdout.split()
    assert where == str(package / "__init__.py")
    assert int(count) == 19  # the four lists of examples/shapes.pix: 1 + 1 + 16 + 1 records
