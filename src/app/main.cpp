// The server program: no command-line options; configuration comes from the environment.
#include "app/wiring.h"

int main() { return norrin::app::Run(); }
