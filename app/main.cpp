// quillon: the main program.
#include "app/program.h"

int main(int argc, char** argv) { return quillon::RunProgram(argc, argv); }
