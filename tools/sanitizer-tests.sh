#!/usr/bin/env bash
# Builds the tests of the readers of outside input (SOAP, zip, FTP/HTTP, settings files, report templates,
# the code-list import) with AddressSanitizer and UBSan (the asan preset, build-asan/) and runs them.
#   tools/sanitizer-tests.sh [jobs]     (default: all cores)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-$(nproc)}
# The code-list import through core_codelist_tests: it links no trade or cultivar module, so none is built here.
targets=(platform_soap_tests platform_zip_read_tests platform_zip_write_tests platform_net_ftp_tests
         platform_net_http_tests platform_registry_tests report_tests report_xlsx_tests core_codelist_tests)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Line tables are enough for the sanitizers' reports, and build and link far quicker than full debug information.
# The gold linker: quicker than the default one, with the same order rules for static libraries.
cmake --preset asan -DQUIVANE_BENCH=OFF -DQUIVANE_WERROR=OFF -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold \
      "${launcher[@]}" >/dev/null
cmake --build build-asan --target "${targets[@]}" --parallel "$jobs"
labels=$(IFS='|'; echo "^(${targets[*]})\$")
export QT_QPA_PLATFORM=offscreen
# Qt and the Firebird client keep some allocations to the end of the process: leaks are not checked.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
ctest --test-dir build-asan -L "$labels" --output-on-failure --parallel "$jobs" --timeout 600
