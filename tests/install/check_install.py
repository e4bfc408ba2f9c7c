#!/usr/bin/env python3
"""Installs a build tree into a scratch prefix and uses it as a host project would:
find_package(torva_ctp) and pkg-config builds of a tiny host that then runs, and the
installed torva finding its library through the tree."""
import argparse
import glob
import os
import shutil
import subprocess
import sys


def run(command, what, failures, env=None, cwd=None, timeout=600):
    done = subprocess.run(command, capture_output=True, env=env, cwd=cwd, timeout=timeout,
                          stdin=subprocess.DEVNULL)
    out = done.stdout.decode("utf-8", "replace") + done.stderr.decode("utf-8", "replace")
    ok = done.returncode == 0
    print(("ok: " if ok else "FAILED: ") + what)
    if not ok:
        print("  $ " + " ".join(command))
        print("  " + out[-2000:].replace("\n", "\n  "))
        failures.append(what)
    return ok, out


def check(condition, what, failures):
    print(("ok: " if condition else "FAILED: ") + what)
    if not condition:
        failures.append(what)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--generator", default="Ninja")
    parser.add_argument("--cxx", required=True)
    parser.add_argument("--toolchain")
    parser.add_argument("--emulator", nargs="*", default=[])
    parser.add_argument("--sanitize", help="sanitizers the library was built with")
    args = parser.parse_args()
    windows = bool(args.toolchain)
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    prefix = os.path.join(work, "prefix")
    failures = []

    run(["cmake", "--install", args.build, "--prefix", prefix], "cmake --install", failures)
    exe = ".exe" if windows else ""
    libdir = glob.glob(os.path.join(prefix, "lib*", "cmake", "torva_ctp"))
    libdir = os.path.dirname(os.path.dirname(libdir[0])) if libdir else os.path.join(prefix, "lib")
    shared_dir = os.path.join(prefix, "bin") if windows else libdir
    expected = [os.path.join(prefix, "include", "torva_ctp", h)
                for h in ("abi.h", "host_callback.h", "market_service.h", "records.h")]
    expected += [os.path.join(prefix, "bin", "torva" + exe),
                 os.path.join(prefix, "bin", "ctpsim-front" + exe),
                 os.path.join(libdir, "cmake", "torva_ctp", "torva_ctpConfig.cmake"),
                 os.path.join(libdir, "cmake", "torva_ctp", "torva_ctpConfigVersion.cmake"),
                 os.path.join(libdir, "pkgconfig", "torva_ctp.pc")]
    if windows:
        expected += [os.path.join(shared_dir, "torva_ctp.dll"),
                     os.path.join(shared_dir, "thostmduserapi_se.dll"),
                     os.path.join(libdir, "libtorva_ctp.dll.a")]
    else:
        expected += [os.path.join(shared_dir, "libtorva_ctp.so"),
                     os.path.join(shared_dir, "libthostmduserapi_se.so"),
                     os.path.join(shared_dir, "thostmduserapi_se.so")]
    for path in expected:
        check(os.path.exists(path), "installed " + os.path.relpath(path, prefix), failures)
    leaked = [p for p in glob.glob(os.path.join(prefix, "include", "**"), recursive=True)
              if os.path.isfile(p) and "torva_ctp" not in os.path.relpath(p, prefix)]
    check(not leaked, "only the public headers are installed", failures)

    env = dict(os.environ)
    if not windows:
        env["LD_LIBRARY_PATH"] = shared_dir

    def run_host(binary, what):
        if windows:  # programs find DLLs beside them
            for dll in glob.glob(os.path.join(shared_dir, "*.dll")):
                shutil.copy(dll, os.path.dirname(binary))
        ok, out = run(args.emulator + [binary], what, failures, env=env)
        check("PASSED" in out, what + " reports PASSED", failures)
        print("  " + out.strip().replace("\n", "\n  "))

    # find_package(torva_ctp): link against the exports, and headers only.
    host_build = os.path.join(work, "host-cmake")
    configure = ["cmake", "-S", os.path.join(os.path.dirname(__file__), "host"), "-B", host_build,
                 "-G", args.generator, "-DCMAKE_BUILD_TYPE=Release",
                 "-DCMAKE_PREFIX_PATH=" + prefix]
    sanitize = [f"-fsanitize={args.sanitize}"] if args.sanitize else []
    if sanitize:
        configure += ["-DCMAKE_CXX_FLAGS=" + sanitize[0], "-DCMAKE_EXE_LINKER_FLAGS=" + sanitize[0]]
    if args.toolchain:  # a cross build searches its root path only: name the package
        configure += ["-DCMAKE_TOOLCHAIN_FILE=" + args.toolchain,
                      "-Dtorva_ctp_DIR=" + os.path.join(libdir, "cmake", "torva_ctp")]
    if run(configure, "a host project finds torva_ctp with find_package", failures)[0] and \
            run(["cmake", "--build", host_build], "the host builds against the installed tree",
                failures)[0]:
        run_host(os.path.join(host_build, "install_host" + exe), "the linked host runs")
        run_host(os.path.join(host_build, "install_host_headers_only" + exe),
                 "the headers-only host runs")

    # pkg-config, with the same compiler.
    pc_env = dict(env, PKG_CONFIG_LIBDIR=os.path.join(libdir, "pkgconfig"))
    ok, flags = run(["pkg-config", "--cflags", "--libs", "torva_ctp"], "pkg-config torva_ctp",
                    failures, env=pc_env)
    if ok:
        binary = os.path.join(work, "host-pkgconfig", "install_host" + exe)
        os.makedirs(os.path.dirname(binary))
        source = os.path.join(os.path.dirname(__file__), "host", "install_host.cc")
        # A MinGW program needs its runtime linked in (or its DLLs beside it).
        runtime = ["-static-libgcc", "-static-libstdc++", "-Wl,-Bstatic", "-lwinpthread",
                   "-Wl,-Bdynamic"] if windows else []
        if run([args.cxx, "-std=c++17", source, "-o", binary] + sanitize + flags.split() + runtime,
               "the host builds with pkg-config's flags", failures)[0]:
            run_host(binary, "the pkg-config host runs")

    # The installed torva finds its library (../lib or beside it) and reports its messages.
    data = os.path.join(work, "data")
    os.makedirs(data, exist_ok=True)
    done = subprocess.run(args.emulator + [os.path.join(prefix, "bin", "torva" + exe), "bars",
                                           data, "X", "min1"],
                          capture_output=True, env=env, timeout=300, stdin=subprocess.DEVNULL)
    out = (done.stdout + done.stderr).decode("utf-8", "replace")
    print("  " + out.strip()[-300:])
    check("错误:无法打开K线文件" in out, "installed torva loads its library and decodes its message",
          failures)

    if failures:
        print(f"check_install: FAILED ({len(failures)} checks)")
        sys.exit(1)
    print("check_install: PASSED")


if __name__ == "__main__":
    main()
