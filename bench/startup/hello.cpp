// The yardstick for start-up time: a C++ hello-world.
#include <iostream>

int main() {
  std::cout << "hello, world\n";
  return 0;
}
