/*
 * Hands control to run, which never returns to main.
 */
#include "app/setup.hpp"

int main() { orvel::run(); }
