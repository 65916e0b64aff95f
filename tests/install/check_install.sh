#!/usr/bin/env bash
# Installs a build of arcseg into a fresh prefix and uses the result as a
# consumer would:
#   - the installed files: library, headers (version.h generated, no template),
#     CMake package, pkg-config file, tools, manual pages, documentation;
#   - the CMake package: examples/consumer configured with CMAKE_PREFIX_PATH set to
#     the prefix, built and run (it checks its results against geometry); the
#     package's version rule (1.0 and 1.1 accepted, 1.2 and 2 refused) and the
#     imported target's C++20 requirement and include directory;
#   - the pkg-config file: examples/consumer/consumer.cpp compiled with
#     `CXX -std=c++20 consumer.cpp $(pkg-config --cflags --libs arcseg)` and run;
#   - the installed arcseg on examples/shapes.pix, and the manual pages through
#     groff's warnings.
# Every failure prints "FAIL: ..." and exits with status 1.
#
# check_install.sh --source DIR --build DIR --work DIR [--config CFG] [--cmake CMAKE]
#   [--generator G] [--make-program P] [--cxx CXX] [--version V] [--bindir D]
#   [--libdir D] [--includedir D] [--mandir D] [--docdir D] [--companion NAME]...
# The work folder is emptied first and left in place afterwards for inspection;
# the prefix is WORK/prefix.
set -euo pipefail

source_dir= build_dir= work= config= cmake=cmake generator=Ninja make_program= cxx=c++ version=
bindir=bin libdir=lib includedir=include mandir=share/man docdir=share/doc/arcseg
companions=()
while [ $# -gt 0 ]; do
  case "$1" in
    --source) source_dir=$2 ;;
    --build) build_dir=$2 ;;
    --work) work=$2 ;;
    --config) config=$2 ;;
    --cmake) cmake=$2 ;;
    --generator) generator=$2 ;;
    --make-program) make_program=$2 ;;
    --cxx) cxx=$2 ;;
    --version) version=$2 ;;
    --bindir) bindir=$2 ;;
    --libdir) libdir=$2 ;;
    --includedir) includedir=$2 ;;
    --mandir) mandir=$2 ;;
    --docdir) docdir=$2 ;;
    --companion) companions+=("$2") ;;
    *) echo "check_install.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
if [ -z "$source_dir" ] || [ -z "$build_dir" ] || [ -z "$work" ]; then
  echo "check_install.sh: --source, --build and --work are needed" >&2
  exit 2
fi

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
pass() { echo "ok: $*"; }

if [ -z "$version" ]; then
  version=$(sed -n 's/^project(arcseg VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
fi
[ -n "$version" ] || fail "no project version"

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
prefix=$work/prefix

# ---- install ----
install_args=(--install "$build_dir" --prefix "$prefix")
[ -n "$config" ] && install_args+=(--config "$config")
"$cmake" "${install_args[@]}" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "cmake --install"; }
pass "installed into $prefix"

# ---- the installed files ----
expect_file() {
  [ -f "$prefix/$1" ] || fail "not installed: $1"
}
expect_file "$libdir/libarcseg.a"
for header in "$source_dir"/include/arcseg/*.h; do
  name=${header##*/}
  cmp -s "$header" "$prefix/$includedir/arcseg/$name" || fail "header not installed as it is: $name"
done
expect_file "$includedir/arcseg/version.h"
grep -q "#define ARCSEG_VERSION_STRING \"$version\"" "$prefix/$includedir/arcseg/version.h" ||
  fail "the installed version.h does not give version $version"
grep -q '@' "$prefix/$includedir/arcseg/version.h" && fail "the installed version.h holds unconfigured @ names"
installed_headers=$(cd "$prefix/$includedir/arcseg" && ls | sort | tr '\n' ' ')
source_headers=$( (cd "$source_dir/include/arcseg" && ls -- *.h; echo version.h) | sort -u | tr '\n' ' ')
[ "$installed_headers" = "$source_headers" ] ||
  fail "include/arcseg holds '$installed_headers', expected '$source_headers'"
cmakedir=$libdir/cmake/arcseg
for f in arcsegConfig.cmake arcsegConfigVersion.cmake arcsegTargets.cmake; do expect_file "$cmakedir/$f"; done
# The package must not point back into the source or build tree.
# The package must not point back into the source or build tree (which may hold
# the prefix: its own name is taken out first).
for f in "$prefix/$cmakedir"/*.cmake "$prefix/$libdir/pkgconfig/arcseg.pc"; do
  if sed "s|$prefix||g" "$f" | grep -qF -e "$source_dir" -e "$(cd "$build_dir" && pwd)"; then
    fail "${f#"$prefix"/} names the source or build tree"
  fi
done
expect_file "$libdir/pkgconfig/arcseg.pc"
expect_file "$bindir/arcseg"
[ -x "$prefix/$bindir/arcseg" ] || fail "bin/arcseg is not executable"
expect_file "$mandir/man1/arcseg.1"
for companion in "${companions[@]}"; do
  [ -x "$prefix/$bindir/$companion" ] || fail "not installed: $bindir/$companion"
  expect_file "$mandir/man1/$companion.1"
  "$prefix/$bindir/$companion" --version | grep -q "^$companion $version\b" ||
    fail "the installed $companion --version does not say $companion $version"
done
for f in LICENSE README.md CHANGELOG.md; do expect_file "$docdir/$f"; done
grep -q '^MIT License' "$prefix/$docdir/LICENSE" || fail "LICENSE is not the MIT licence"
pass "installed files: library, headers, package, pc file, tools (arcseg ${companions[*]}), manual pages, documentation"

# ---- the CMake package: the consumer example ----
configure_args=(-S "$source_dir/examples/consumer" -B "$work/consumer" -G "$generator"
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_CXX_COMPILER="$cxx")
[ -n "$make_program" ] && configure_args+=(-DCMAKE_MAKE_PROGRAM="$make_program")
[ -n "$config" ] && configure_args+=(-DCMAKE_BUILD_TYPE="$config")
"$cmake" "${configure_args[@]}" >"$work/consumer-configure.log" 2>&1 ||
  { cat "$work/consumer-configure.log"; fail "configuring examples/consumer"; }
grep -qx "arcseg_DIR:PATH=$prefix/$cmakedir" "$work/consumer/CMakeCache.txt" ||
  fail "examples/consumer found arcseg elsewhere: $(grep '^arcseg_DIR' "$work/consumer/CMakeCache.txt")"
build_args=(--build "$work/consumer")
[ -n "$config" ] && build_args+=(--config "$config")
"$cmake" "${build_args[@]}" >"$work/consumer-build.log" 2>&1 ||
  { cat "$work/consumer-build.log"; fail "building examples/consumer"; }
consumer=$(find "$work/consumer" -type f -name arcseg_consumer -perm -u+x | head -n 1)
[ -n "$consumer" ] || fail "no arcseg_consumer built"
"$consumer" >"$work/consumer.out" 2>&1 || { cat "$work/consumer.out"; fail "examples/consumer (CMake build) failed"; }
grep -qx 'all checks passed' "$work/consumer.out" || { cat "$work/consumer.out"; fail "examples/consumer did not pass"; }
grep -qx "arcseg $version (headers $version)" "$work/consumer.out" || fail "examples/consumer reports another version"
pass "examples/consumer built with find_package(arcseg 1.1) and passed"

# ---- the CMake package: version rule and imported target ----
mkdir -p "$work/package-check"
cat >"$work/package-check/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(arcseg_package_check NONE)
foreach(wanted 1.0 1.1 1.1.0)
  find_package(arcseg ${wanted} QUIET)
  if(NOT arcseg_FOUND)
    message(FATAL_ERROR "find_package(arcseg ${wanted}) refused version ${arcseg_VERSION}")
  endif()
endforeach()
foreach(wanted 1.2 2 0.9)
  find_package(arcseg ${wanted} QUIET)
  if(arcseg_FOUND)
    message(FATAL_ERROR "find_package(arcseg ${wanted}) accepted version ${arcseg_VERSION}")
  endif()
endforeach()
find_package(arcseg 1.1 REQUIRED)
if(NOT arcseg_VERSION VERSION_EQUAL EXPECTED_VERSION)
  message(FATAL_ERROR "arcseg_VERSION is ${arcseg_VERSION}, expected ${EXPECTED_VERSION}")
endif()
if(NOT TARGET arcseg::arcseg)
  message(FATAL_ERROR "no target arcseg::arcseg")
endif()
get_target_property(type arcseg::arcseg TYPE)
get_target_property(features arcseg::arcseg INTERFACE_COMPILE_FEATURES)
get_target_property(includes arcseg::arcseg INTERFACE_INCLUDE_DIRECTORIES)
get_target_property(libraries arcseg::arcseg INTERFACE_LINK_LIBRARIES)
if(NOT type STREQUAL "STATIC_LIBRARY")
  message(FATAL_ERROR "arcseg::arcseg is a ${type}")
endif()
if(NOT "cxx_std_20" IN_LIST features)
  message(FATAL_ERROR "arcseg::arcseg does not require C++20: ${features}")
endif()
if(NOT includes STREQUAL EXPECTED_INCLUDES)
  message(FATAL_ERROR "arcseg::arcseg includes ${includes}, expected ${EXPECTED_INCLUDES}")
endif()
if(libraries)
  message(FATAL_ERROR "arcseg::arcseg needs more libraries: ${libraries}")
endif()
EOF
"$cmake" -S "$work/package-check" -B "$work/package-check/build" -G "$generator" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DEXPECTED_VERSION="$version" -DEXPECTED_INCLUDES="$prefix/$includedir" \
  >"$work/package-check.log" 2>&1 || { cat "$work/package-check.log"; fail "the CMake package check"; }
pass "the package accepts 1.0, 1.1 and refuses 1.2, 2, 0.9; arcseg::arcseg requires C++20, includes $prefix/$includedir"

# ---- the pkg-config file ----
pc=$prefix/$libdir/pkgconfig/arcseg.pc
grep -qx "Version: $version" "$pc" || fail "arcseg.pc does not give Version: $version"
grep -qx 'Libs: -L${libdir} -larcseg' "$pc" || fail "arcseg.pc: Libs"
grep -qx 'Cflags: -I${includedir}' "$pc" || fail "arcseg.pc: Cflags"
grep -q '^Description: .*C++20' "$pc" || fail "arcseg.pc: the Description does not say C++20"
grep -qx "prefix=$prefix" "$pc" || fail "arcseg.pc names another prefix: $(grep '^prefix=' "$pc")"
if command -v pkg-config >/dev/null 2>&1; then
  export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
  [ "$(pkg-config --modversion arcseg)" = "$version" ] || fail "pkg-config --modversion arcseg"
  cflags=$(pkg-config --cflags arcseg)
  libs=$(pkg-config --libs arcseg)
  [ "$(echo $cflags)" = "-I$prefix/$includedir" ] || fail "pkg-config --cflags arcseg gives '$cflags'"
  # shellcheck disable=SC2086 # the flags are words
  "$cxx" -std=c++20 "$source_dir/examples/consumer/consumer.cpp" $cflags $libs -o "$work/pc_consumer" \
    >"$work/pc-build.log" 2>&1 || { cat "$work/pc-build.log"; fail "building consumer.cpp with pkg-config"; }
  "$work/pc_consumer" >"$work/pc_consumer.out" 2>&1 ||
    { cat "$work/pc_consumer.out"; fail "consumer.cpp (pkg-config build) failed"; }
  cmp -s "$work/consumer.out" "$work/pc_consumer.out" ||
    fail "the pkg-config build prints other than the CMake build"
  pass "consumer.cpp built with $cxx -std=c++20 \$(pkg-config --cflags --libs arcseg) and passed"
else
  echo "note: pkg-config not found: arcseg.pc checked as text only, the pkg-config build is skipped"
fi

# ---- the installed tool ----
"$prefix/$bindir/arcseg" -i "$source_dir/examples/shapes.pix" -o "$work/shapes.desc" >"$work/shapes.out" ||
  fail "the installed arcseg failed on examples/shapes.pix"
[ "$(head -n 1 "$work/shapes.desc")" = super ] && [ "$(tail -n 1 "$work/shapes.desc")" = endf: ] ||
  fail "the installed arcseg wrote no complete description"
[ "$(grep -c '^list: ' "$work/shapes.desc")" = 4 ] || fail "the description of examples/shapes.pix has not 4 lists"
pass "the installed arcseg describes examples/shapes.pix"

# ---- the manual pages ----
pages=(arcseg "${companions[@]}")
for page in "${pages[@]}"; do
  file=$prefix/$mandir/man1/$page.1
  grep -q "^\.TH $(echo "$page" | tr a-z A-Z) 1 .*\"arcseg $version\"" "$file" ||
    fail "$page.1: no .TH line for $page(1) of arcseg $version"
  LC_ALL=C grep -q '[[:cntrl:]]' <(tr -d '\t' <"$file") && fail "$page.1 holds control characters"
  grep -q '^\.SH NAME' "$file" && grep -q '^\.SH SYNOPSIS' "$file" && grep -q '^\.SH EXIT STATUS' "$file" ||
    fail "$page.1 lacks NAME, SYNOPSIS or EXIT STATUS"
done
if command -v groff >/dev/null 2>&1; then
  for page in "${pages[@]}"; do
    warnings=$(LC_ALL=C groff -t -man -Tutf8 -ww -z "$prefix/$mandir/man1/$page.1" 2>&1) ||
      fail "groff failed on $page.1"
    [ -z "$warnings" ] || fail "groff warns on $page.1: $warnings"
  done
  pass "manual pages ${pages[*]} format without warnings"
else
  echo "note: groff not found: the manual pages are checked for their sections only"
fi

echo "install check passed"
