// tintab_import_main.cc - entry point of tintab-import, which makes colour lists of palette files.
#include "tintab_import.h"

int main(int argc, char** argv) { return tintab::run_tintab_import(argc, argv); }
