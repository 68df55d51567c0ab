// tbx where: prints the root and the user the world is set up for.
#include "command.h"

#include <toolbox/root.h>

#include <iostream>

static TbxCommand registration("where", "Print the root folder, the user and the home folder", [](CLI::App& where) {
    where.callback([] {
        std::cout << "root " << TbxRootDir().string() << "\n"
                  << "user " << TbxUserName() << "\n"
                  << "home " << TbxHomePath() << "\n";
    });
});
