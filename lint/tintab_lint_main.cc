// tintab_lint_main.cc - entry point of tintab-lint, the colour list checker.
#include "tintab_lint.h"

int main(int argc, char** argv) { return tintab::run_tintab_lint(argc, argv); }
