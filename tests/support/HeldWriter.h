#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/store/DataFileWriter.h"

namespace tavrix::test {

// A writer that keeps its jobs until flush(), a newer job of a file replacing the queued one.
class HeldWriter final : public DataFileWriter
{
  public:
    void submit(std::string key, Prepare prepare, Done done) override
    {
        for (auto& job : jobs) {
            if (job.key == key) {
                job = {std::move(key), std::move(prepare), std::move(done)};
                return;
            }
        }
        jobs.push_back({std::move(key), std::move(prepare), std::move(done)});
    }
    void flush() override
    {
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.erase(jobs.begin());
            job.done(job.prepare()());
        }
    }
    struct Job
    {
        std::string key;
        Prepare prepare;
        Done done;
    };
    std::vector<Job> jobs;
};

} // namespace tavrix::test
