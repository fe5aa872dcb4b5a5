/*
 * Starts the application by handing the command line to VorlixApp::main and returning its exit
 * status.
 */
#include "Vorlix/deck/VorlixApp.h"

int main(int argc, char** argv) {
    return vorlix::VorlixApp::main(argc, argv);
}
