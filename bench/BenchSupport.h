#pragma once

// What the benchmarks share: a fixed random generator, so every run builds
// the same catalogs, and a prompter for runs that must ask nothing.

#include "shell/Prompter.h"

#include <QString>

#include <cstdint>
#include <cstdio>

namespace kadrix::bench {

class Lcg {
public:
    explicit Lcg(std::uint64_t seed) : m_state(seed) {}
    std::uint32_t next() {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return std::uint32_t(m_state >> 33);
    }
    int below(int n) { return int(next() % std::uint32_t(n)); }

private:
    std::uint64_t m_state;
};

// Every prompt of a timed run is a fault: a message is printed and remembered,
// every question is declined.
class FailingPrompter : public Prompter {
public:
    void message(const QString& text, const QString&) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        failed = true;
    }
    bool yesNo(const QString&, const QString&) override { return false; }
    QString input(const QString&, const QString&, const QString&) override { return {}; }
    QString openFile(const QString&, const QString&, const QString&, const QString&) override {
        return {};
    }
    QString saveFile(const QString&, const QString&, const QString&, const QString&) override {
        return {};
    }
    bool failed = false;
};

}  // namespace kadrix::bench
