#pragma once

// Tests that start their own program again as a peer: the peer reads its JSON
// configuration from the file an environment variable names, and the two
// sides talk through files each writes whole.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/Json.h"

namespace ZurevEdaveTest {

inline std::string readText(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes beside the file and renames, so a reader sees the old or the new text whole.
inline void writeAtomically(const std::filesystem::path &path, const std::string &text) {
    const std::filesystem::path temporary = path.string() + ".tmp";
    std::ofstream(temporary, std::ios::binary | std::ios::trunc) << text;
    std::filesystem::rename(temporary, path);
}

// Starts this program again running only `test`, with `variable` naming
// `configPath`; its standard output is dropped, its errors are ours. With
// `ownHome` the child's test main makes it a home of its own. The caller
// waits for the start.
inline std::unique_ptr<QProcess> startThisProgram(const QString &variable, const std::filesystem::path &configPath,
                                                  const QString &test, bool ownHome = false) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(variable, QString::fromStdString(configPath.string()));
    if (ownHome) {
        environment.remove("CFFIXED_USER_HOME");
        environment.remove("TAVIK_ZAZAR_MAC_TEST_HOME");
    }
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string()),
                   {QStringLiteral("--gtest_filter=") + test});
    return process;
}

// What the child last wrote whole to `file`; an empty object before its first write.
inline ZurevEdavePlatform::Json readState(const std::filesystem::path &file) {
    try {
        return ZurevEdavePlatform::parseJson(readText(file));
    } catch (const std::exception &) {
        return ZurevEdavePlatform::Json::object();
    }
}

// Kills the child and waits for it to go.
inline void killChild(QProcess &process) {
    process.kill();
    process.waitForFinished(5'000);
}

// Asks the child to stop by writing `stopFile` and gives it `graceMs` to do
// so; a child still running then is killed. True when it stopped of itself.
inline bool stopChild(QProcess &process, const std::filesystem::path &stopFile, int graceMs) {
    writeAtomically(stopFile, "stop");
    if (process.waitForFinished(graceMs)) return true;
    killChild(process);
    return false;
}

}  // namespace ZurevEdaveTest
