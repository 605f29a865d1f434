/*
 * Passes the command line and RunServer to RunProgramMain, whose result becomes the exit status.
 */
#include "program_main.h"
#include "run_server.h"

int main(int argc, char** argv) { return traffic::RunProgramMain(argc, argv, traffic::RunServer); }
