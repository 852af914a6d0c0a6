/*
 * Queues fleet commands and history requests and works through them on one thread, so a slow
 * service delays this queue and not the caller. Command and HistoryRequest add to Jobs under Lock,
 * or refuse at once when it is full; Run takes one job at a time and hands it to Apply or Answer.
 * Both build a Request, pass it to RunRequest and send the outcome through Publish. Nothing queued
 * is carried out before Start, and Stop waits for the job in hand.
 */
#include "CommandRunner.h"

#include "Commands.h"
#include "Failure.h"
#include "HistoryRange.h"
#include "Output.h"
#include "Request.h"

#include <nlohmann/json.hpp>

#include <sstream>

namespace {

using Kind = Request::Kind;

} // namespace

// `seen` is held by reference, so it has to outlive the runner.
CommandRunner::CommandRunner(Options service, SeenIds& seen, Publisher publish)
    : Service(std::move(service)), Seen(seen), Publish(std::move(publish)) {}

// Destroying a std::thread that is still joinable ends the program, so the thread is joined here
// even if the owner never called Stop.
CommandRunner::~CommandRunner() {
    Stop();
}

void CommandRunner::Start() {
    Thread = std::thread([this] { Run(); });
}

void CommandRunner::Stop() {
    {
        const std::lock_guard guard(Lock);
        // Set under Lock; otherwise Run could test its condition, miss the notification and sleep
        // on while join waits for it.
        Stopping = true;
    }
    Changed.notify_all();
    // Not joinable before Start or after an earlier Stop, so Stop may be called repeatedly.
    if (Thread.joinable())
        Thread.join();
}

// With 256 jobs waiting, the payload is parsed on the caller's thread just to find the id for the
// refusal. That id is not entered in Seen, so the sender can repeat the command under the same
// one.
void CommandRunner::Command(std::string payload) {
    std::unique_lock guard(Lock);
    if (Jobs.size() >= MaxQueued) {
        guard.unlock();
        std::string id;
        try {
            id = Fleet::ParseCommand(payload).Id;
        } catch (const Fleet::CommandError& error) {
            id = error.Id;
        }
        Publish("result", Fleet::ComposeResult({id, false,
                                                "the shop is busy: too many commands "
                                                "waiting; send it again later"}));
        return;
    }
    Jobs.push_back({false, std::move(payload)});
    guard.unlock();
    Changed.notify_one();
}

void CommandRunner::HistoryRequest(std::string payload) {
    {
        const std::lock_guard guard(Lock);
        if (Jobs.size() < MaxQueued) {
            Jobs.push_back({true, std::move(payload)});
            // A moved-from string has no guaranteed content; cleared, it tells the code below that
            // the request was queued.
            payload.clear();
        }
    }
    Changed.notify_one();
    if (payload.empty())
        return;
    // Parsing without exceptions turns bad JSON into a discarded value, which is no object and so
    // gets no answer.
    const auto ask = nlohmann::json::parse(payload, nullptr, false);
    if (ask.is_object() && ask.contains("id") && ask["id"].is_string())
        Publish("history/answer",
                nlohmann::json{{"id", ask["id"]},
                               {"ok", false},
                               {"reason", "the shop is busy: too much waiting; ask again later"}}
                    .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void CommandRunner::Run() {
    for (;;) {
        Job job;
        {
            std::unique_lock guard(Lock);
            Changed.wait(guard, [this] { return Stopping || !Jobs.empty(); });
            // Tested before the queue is looked at, so jobs still waiting at a stop are not
            // carried out.
            if (Stopping)
                return;
            // Moved out so that Lock is free during the slow call to the service and new messages
            // can still be queued.
            job = std::move(Jobs.front());
            Jobs.pop_front();
        }
        if (job.History)
            Answer(job.Payload);
        else
            Apply(job.Payload);
    }
}

void CommandRunner::Apply(const std::string& payload) {
    Fleet::Result result;
    try {
        const auto command = Fleet::ParseCommand(payload);
        result.Id = command.Id;
        const auto now = std::chrono::system_clock::now();
        // The id is taken before expiry and arguments are checked, so a command refused below is
        // not answered a second time when it is delivered again.
        if (!Seen.FirstTime(command.Id, now, command.Expires.value_or(now))) {
            // Already taken (and answered): a retransmission, or the same command by the shop's
            // and a group's topic.
            return;
        }
        if (command.Expires && *command.Expires <= now)
            throw Failure(ExitCode::BadArguments,
                          "expired at " + Fleet::FormatIso8601(*command.Expires));
        std::vector<std::string> words{command.Op};
        words.insert(words.end(), command.Args.begin(), command.Args.end());
        const auto request = ParseRequest(words, command.Raw);
        if (!IsChange(request.Type))
            throw Failure(ExitCode::BadArguments,
                          "'" + command.Op + "' changes nothing; a shop takes only changes");
        // The printed text is not used; a return from RunRequest without an exception is what
        // makes the result Ok.
        std::ostringstream printed;
        Output output(printed, false);
        RunRequest(Service, request, output);
        result.Ok = true;
        if (OnLog)
            OnLog("command " + command.Id + " (" + command.Op + ") applied");
    } catch (const Fleet::CommandError& error) {
        // ParseCommand threw before result.Id was set, so the id comes from the error; it may be
        // empty, which the log line below allows for.
        result.Id = error.Id;
        result.Reason = error.what();
    } catch (const std::exception& error) {
        result.Reason = error.what();
    }
    if (!result.Ok && OnLog)
        OnLog("command " + (result.Id.empty() ? std::string("without id") : result.Id) +
              " refused: " + result.Reason);
    Publish("result", Fleet::ComposeResult(result));
}

// {"id":"…","from":"YYYY-MM-DD","to":"YYYY-MM-DD"} is answered on "history/answer" with
// {"id","part":N,"lines":[CSV lines, the header first],"end":bool,"ok":true} messages, or one
// {"id","ok":false,"reason"}.
void CommandRunner::Answer(const std::string& payload) {
    using Json = nlohmann::json;
    // Invalid UTF-8 in a line or reason is replaced; by default dump would throw on it.
    const auto answer = [&](Json json) {
        Publish("history/answer", json.dump(-1, ' ', false, Json::error_handler_t::replace));
    };
    const Json ask = Json::parse(payload, nullptr, false);
    if (ask.is_discarded() || !ask.is_object() || !ask.contains("id") || !ask["id"].is_string() ||
        !Fleet::ValidId(ask["id"].get_ref<const std::string&>()))
        return; // no id to answer to
    const std::string id = ask["id"];
    try {
        Request request;
        request.Type = Kind::History;
        for (const char* key : {"from", "to"})
            if (ask.contains(key)) {
                if (!ask[key].is_string() ||
                    !Protocol::ParseHistoryDate(ask[key].get_ref<const std::string&>()))
                    throw Failure(ExitCode::BadArguments,
                                  std::string("\"") + key + "\" is no date YYYY-MM-DD");
                request.Dates.push_back(ask[key]);
            }
        std::ostringstream printed;
        Output output(printed, false);
        RunRequest(Service, request, output);
        std::istringstream lines(printed.str());
        std::string line;
        Json part = Json::array();
        int number = 0;
        // Parts count from 0 and the last one carries "end". 1200 lines go out as 500, 500 and
        // 200; exactly 500 as a full part 0 and an empty part 1 that ends the answer.
        const auto send = [&](bool end) {
            answer({{"id", id}, {"ok", true}, {"part", number++}, {"lines", part}, {"end", end}});
            part = Json::array();
        };
        while (std::getline(lines, line)) {
            part.push_back(line);
            if (part.size() == LinesPerPart)
                send(false);
        }
        send(true);
    } catch (const std::exception& error) {
        answer({{"id", id}, {"ok", false}, {"reason", error.what()}});
    }
}
