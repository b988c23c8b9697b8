// tintab_lint.h - checks colour lists for what tintab would report, replace,
// cut or keep unseen, and for near-duplicate colours (tintab_lint.cc).
#ifndef TINTAB_TINTAB_LINT_H
#define TINTAB_TINTAB_LINT_H

namespace tintab {

// The whole run of tintab-lint; returns the exit status: 0 nothing to
// report, 1 something reported, 2 a list that cannot be read or a usage error.
int run_tintab_lint(int argc, char** argv);

}  // namespace tintab

#endif  // TINTAB_TINTAB_LINT_H
