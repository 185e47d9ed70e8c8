/*
 * Hands the command line and the shell entry function to the library, whose result becomes the
 * exit code.
 */
#include "lib.hpp"
#include "shell_entry.hpp"

int main(int argc, char** argv) { return kerno::lib::run(argc, argv, kerno::shell_entry::run_shell); }
