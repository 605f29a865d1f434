/*
 * Passes the command line and RunLogger to RunProgramMain, whose result becomes the exit status.
 */
#include "program_main.h"
#include "run_logger.h"

int main(int argc, char** argv) { return traffic::RunProgramMain(argc, argv, traffic::RunLogger); }
