#!/usr/bin/env bash
# Installs the build and test dependencies, compiles the Windows-only files syntax-only with
# MinGW-w64, starts a throwaway PostgreSQL server for the integration tests, builds the dev
# configuration (ASan+UBSan, warnings as errors) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests

bash scripts/check-windows.sh

eval "$(bash scripts/test-postgres.sh start)"
trap 'bash scripts/test-postgres.sh stop "$VN_TEST_PG_DIR"' EXIT

cmake --workflow --preset dev
