#!/usr/bin/env bash
# Tests the WebAssembly build made by scripts/build-wasm.sh: the converter
# tests under node, then the JavaScript interface against the native library
# of OSKELT_NATIVE_BUILD (default out/build-release) with node's test runner.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${OSKELT_WASM_BUILD:-$PWD/out/wasm}
export OSKELT_NATIVE_BUILD=${OSKELT_NATIVE_BUILD:-$PWD/out/build-release}

step() { echo "== $* ($(date +%T))"; }
step "converter tests as WebAssembly"
# Node 20 would fetch() the .wasm by its file path; emscripten's node loader
# reads it from the file system once fetch is out of the way.
node --no-experimental-fetch "$build/lib/web/wasm_convert_tests.js" --gtest_brief=1
step "JavaScript interface against the native library"
node --test web/test/*.test.mjs
step "done"
