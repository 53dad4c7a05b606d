#include "shell.hpp"

int main(int argc, char** argv) { return kolvex::shell::run(argc, argv); }
