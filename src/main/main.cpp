#include "main/app_main.hpp"

int main() { return qv::app_main(); }
