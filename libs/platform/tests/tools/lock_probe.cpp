// Takes the instance lock on argv[1] in a process of its own, prints the outcome ("locked" or
// the failure) and, with "hold" as argv[2], keeps it until its input ends; with "restart" it
// starts itself again while holding the lock, and the new start takes it once more.
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/instance_lock.hpp"
#include "platform/restart.hpp"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    auto lock = tl::platform::InstanceLock::acquire(argv[1]);
    std::cout << (lock ? std::string("locked") : lock.error()) << std::endl;
    if (lock && argc > 2 && std::string(argv[2]) == "restart") {
        auto restarted = tl::platform::restart_program({argv[1]});
        std::cout << restarted.error() << std::endl;
        return 1;
    }
    if (lock && argc > 2 && std::string(argv[2]) == "hold") {
        std::string line;
        while (std::getline(std::cin, line)) {
        }
    }
    return lock ? 0 : 1;
}
