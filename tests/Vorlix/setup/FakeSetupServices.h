#pragma once

#include "Vorlix/setup/VorlixSetupController.h"
#include "Vorlix/support/ManualClock.h"

#include <memory>
#include <vector>

namespace vorlix::test {

// The setup screen's services as a test drives them: searches and installations wait until
// the test answers them, time moves by hand, and the clipboard and the stored flag are
// counted. The fakes outlive whatever screen they served, so a late answer can be tried.
struct FakeSetupServices {
    struct Search {
        std::function<void(bool)> answer;
        bool stopped = false;
        bool answered = false;
    };
    struct Installation {
        std::function<void(const QString&)> output;
        std::function<void(const SetupInstallResult&)> done;
        bool stopped = false;
        bool finished = false;
    };

    VorlixSetupController::Services services() {
        VorlixSetupController::Services services;
        services.detect = [this](std::function<void(bool)> answer) {
            auto search = std::make_shared<Search>();
            search->answer = std::move(answer);
            searches.push_back(search);
            return VorlixSetupController::Stop([search] { search->stopped = true; });
        };
        services.install = [this](QObject*, std::function<void(const QString&)> output,
                                  std::function<void(const SetupInstallResult&)> done) {
            auto installation = std::make_shared<Installation>();
            installation->output = std::move(output);
            installation->done = std::move(done);
            installations.push_back(installation);
            return VorlixSetupController::Stop([installation] { installation->stopped = true; });
        };
        services.clock = clock;
        services.copyToClipboard = [this](const QString& text) { clipboard << text; };
        services.storeSetupSeen = [this] { ++flagsStored; };
        return services;
    }

    // Answers the latest search.
    void answer(bool found) {
        searches.back()->answered = true;
        searches.back()->answer(found);
    }
    void finishInstall(int exitStatus, const QString& output) {
        installations.back()->finished = true;
        installations.back()->done(SetupInstallResult{exitStatus, output});
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::vector<std::shared_ptr<Search>> searches;
    std::vector<std::shared_ptr<Installation>> installations;
    QStringList clipboard;
    int flagsStored = 0;
};

} // namespace vorlix::test
