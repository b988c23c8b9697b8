// tintab_sync_main.cc - entry point of tintab-sync, the build that makes a database equal to its list.
#include "tintab_sync.h"

int main(int argc, char** argv) { return tintab::run_tintab_sync(argc, argv); }
