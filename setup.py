# Builds the extension verdalis._verdalis with the project's CMake, for the
# Python that runs pip; pyproject.toml holds the package's metadata.
import os
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    """The version of project(... VERSION X.Y.Z) in CMakeLists.txt, the project's one."""
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"^project\(\s*\w+\s+VERSION\s+([0-9][0-9.]*)", text, re.MULTILINE)
    if not match:
        sys.exit("setup.py: CMakeLists.txt has no project(... VERSION X.Y.Z)")
    return match.group(1)


class CMakeExtension(Extension):
    """An extension whose sources CMake knows: the target builds it."""

    def __init__(self, name, target):
        super().__init__(name, sources=[])
        self.target = target


class CMakeBuild(build_ext):
    """Configures only what the module needs (no window, tests or benchmarks),
    builds its target and copies it where setuptools packs the extension."""

    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        config = "Debug" if self.debug else "Release"
        args = [f"-DCMAKE_BUILD_TYPE={config}",
                f"-DPython3_EXECUTABLE={sys.executable}",
                "-DVERDALIS_BUILD_PYTHON=ON", "-DVERDALIS_BUILD_BATCH=ON",
                "-DVERDALIS_BUILD_UI=OFF", "-DVERDALIS_BUILD_TESTS=OFF",
                "-DVERDALIS_BUILD_BENCH=OFF", "-DVERDALIS_PACKAGING_TESTS=OFF"]
        try:
            # pybind11 from the package index (an isolated build); without it
            # CMake finds the system's (Debian: pybind11-dev).
            import pybind11

            args.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass
        if "CMAKE_GENERATOR" not in os.environ and shutil.which("ninja"):
            args += ["-G", "Ninja"]
        # More options for CMake, as other CMake-built extensions take them.
        args += shlex.split(os.environ.get("CMAKE_ARGS", ""))
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), *args], check=True)

        command = ["cmake", "--build", str(build), "--target", ext.target]
        if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
            command += ["--parallel", str(self.parallel or os.cpu_count() or 1)]
        subprocess.run(command, check=True)

        # Named for the Python CMake found, which must be this one.
        name = "_verdalis" + sysconfig.get_config_var("EXT_SUFFIX")
        built = build / "python" / "verdalis" / name
        if not built.is_file():
            sys.exit(f"setup.py: CMake did not build {built} for {sys.executable}")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=project_version(),
    packages=["verdalis"],
    package_dir={"": "python"},
    ext_modules=[CMakeExtension("verdalis._verdalis", target="verdalis_python")],
    cmdclass={"build_ext": CMakeBuild},
)
