#include "engine_switches.hpp"
#include "shell.hpp"

int main(int argc, char** argv) {
  // First of all: Qt reads some of these as its application is made, and the
  // web engine's helper processes inherit the rest.
  kolvex::shell::confine_process_environment();
  return kolvex::shell::run(argc, argv);
}
