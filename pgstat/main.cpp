/*
 * Lets RunProgramMain run RunPgProgram and returns its result as exit code.
 */
#include "program_main.h"
#include "run_pg_program.h"

int main(int argc, char** argv) { return traffic::RunProgramMain(argc, argv, traffic::RunPgProgram); }
