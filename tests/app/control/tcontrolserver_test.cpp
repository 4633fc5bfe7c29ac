// The control API through the real HTTP server, a real client (a socket) and the real
// engine on the simulated clock: every endpoint and every error status, a change that
// reaches the next frames, the loopback default, the token on another address, and
// frames asked for after the trace has moved past them.

#include "app/control/tcontrolserver.h"

#include "can/tcanchannel.h"
#include "engine/tcantransmit.h"
#include "engine/tcontrolapi.h"
#include "engine/tcontrolhub.h"
#include "engine/tframetrace.h"
#include "engine/trecordingcockpit.h"
#include "engine/trunengine.h"
#include "engine/trunvalidity.h"
#include "engine/tscenariocockpit.h"
#include "engine/tscenarioplayer.h"
#include "engine/tsignalmonitor.h"
#include "engine/ttimesource.h"
#include "engine/tvehiclechecks.h"
#include "engine/tvehiclecommands.h"
#include "fms/tvalidmanip.h"
#include "httpclient.h"
#include "support/tbaseerror.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using httptest::Request;

class TManip final : public TRunValidity {
public:
    void Execute(TBusFmsStandard& catalogue) override { manip.Execute(catalogue); }
    uint64_t ChoicesVersion() const override { return manip.Version(); }
    TValidManip manip;
};

// Every frame that leaves goes to the trace and the signal monitor, as in a run.
class TTracingTransmit final : public TCanTransmit {
public:
    TTracingTransmit(TFrameTrace& trace, TSignalMonitor& monitor) : trace_(trace), monitor_(monitor) {}
    void Write(const TCanFrame& frame, int64_t) override
    {
        std::array<uint8_t, 8> data{};
        const auto length = static_cast<uint8_t>(std::min<std::size_t>(frame.Data.size(), 8));
        std::copy_n(frame.Data.begin(), length, data.begin());
        const int64_t time = engine ? engine->SimTime() : 0;
        trace_.Append(TTraceFrame::Tx, time, frame.Id, true, length, data);
        monitor_.Frame(frame.Id, true, length, data, time);
    }
    void SetChannel(TCanChannel*) override {}
    const TRunEngine* engine = nullptr;

private:
    TFrameTrace& trace_;
    TSignalMonitor& monitor_;
};

class TNoChannel final : public TCanChannel {
public:
    TCanFrame Read() override { return {}; }
    void Write(const TCanFrame&) override {}
};

// A run of the simulation with the control API on a port of the loopback address.
struct TRig {
    explicit TRig(std::size_t traceCapacity = TFrameTrace::DefaultCapacity, std::string token = {},
                  const char* address = "127.0.0.1")
        : trace(traceCapacity), api(hub, checks, std::move(token)), server(api)
    {
        transmit.engine = &engine;
        engine.SetCockpit(&cockpit);
        engine.SetValidity(&validity);
        engine.SetCanChannel(&channel);
        engine.Controls.ValidManip = true;
        cockpit.SetControl(&hub);
        port = server.Start(address, 0);
    }
    ~TRig() { server.Stop(); }

    void Start()
    {
        engine.Start();
        Publish();
    }
    void Stop()
    {
        engine.Stop();
        Publish();
    }
    void Publish() { hub.Publish(cockpit.Status(0, 0)); }
    // ms of the run in the window's 50 ms ticks, the status published after each.
    void RunFor(int64_t ms)
    {
        for (int64_t t = 0; t < ms; t += TRunEngine::TickIntervalMs) {
            clock.AdvanceMicros(TRunEngine::TickIntervalMs * 1000);
            engine.TimerSysTimer();
            Publish();
        }
    }
    httptest::TAnswer Call(const std::string& method, const std::string& path, const std::string& body = {},
                           const std::string& headers = {})
    {
        return Request("127.0.0.1", port, method, path, body, headers);
    }
    static QJsonObject Json(const httptest::TAnswer& answer)
    {
        return QJsonDocument::fromJson(QByteArray::fromStdString(answer.Body)).object();
    }

    TManualTimeSource clock{1000500000};
    TFrameTrace trace;
    TSignalMonitor monitor;
    TTracingTransmit transmit{trace, monitor};
    TNoChannel channel;
    TRecordingCockpit inner;
    TManip validity;
    TRunEngine engine{clock, transmit};
    TVehicleChecks checks{inner.Lkw()};
    TVehicleCommands commands{inner.Lkw(), validity.manip, engine.Options, engine.Catalogue()};
    TScenarioPlayer player{commands};
    TScenarioCockpit cockpit{inner, player, commands, engine};
    TControlHub hub{&monitor, &trace};
    TControlApi api;
    TControlServer server;
    uint16_t port = 0;
};

// Every endpoint and every error status, in the order a test author would meet them.
TEST(TControlServer, EveryEndpointAnswersWithTheFittingStatus)
{
    TRig rig;
    rig.Start();
    rig.RunFor(500);
    const struct {
        const char* method;
        const char* path;
        const char* body;
        int status;
        const char* contains;
    } cases[] = {
        {"GET", "/status", "", 200, "\"state\": \"running\""},
        {"GET", "/signals", "", 200, "\"name\": \"Engine speed\""},
        {"GET", "/signals/Engine%20speed", "", 200, "\"unit\": \"rpm\""},
        {"GET", "/signals/Warp%20speed", "", 404, "no signal is named 'Warp speed'"},
        {"PUT", "/model/Gaspedal", "{\"value\": 40}", 200, "Gaspedal set to 40"},
        {"PUT", "/model/Nonsense", "{\"value\": 1}", 404, "no value named 'Nonsense'"},
        {"PUT", "/model/Gaspedal", "{\"value\": 150}", 400, "150 is outside its range, 0 to 100"},
        {"PUT", "/model/Gang", "{\"value\": 2.5}", 400, "2.5 is not one of its values, whole numbers 0 to 8"},
        {"PUT", "/model/Gaspedal", "forty", 400, "{\\\"value\\\": 40}"},
        {"PUT", "/model/Gaspedal", "{\"value\": \"40\"}", 400, "a JSON object with a number"},
        {"PUT", "/model/Gaspedal", "{\"value\": 40", 400, "a JSON object with a number"},
        {"POST", "/model/Gaspedal", "{\"value\": 40}", 405, "takes PUT"},
        {"POST", "/model/starter", "", 200, "starter pressed"},
        {"PUT", "/force/Engine%20speed", "{\"state\": \"error\"}", 200, "Engine speed forced to error"},
        {"PUT", "/force/Engine%20speed", "{\"state\": \"hot\"}", 400, "'hot' is not a choice of 'Engine speed'"},
        {"PUT", "/force/Engine%20speed", "{}", 400, "with a state"},
        {"PUT", "/force/Warp%20speed", "{\"state\": \"error\"}", 404, "no signal is named 'Warp speed'"},
        {"DELETE", "/force/Engine%20speed", "", 200, "Engine speed released"},
        {"DELETE", "/force/Warp", "", 404, "no signal is named 'Warp'"},
        {"GET", "/force/Engine%20speed", "", 405, "takes PUT or DELETE"},
        {"POST", "/scenario", "0 set Gang=3\n", 200, "scenario of 1 steps playing"},
        {"POST", "/scenario", "0 starter\n1 jump\n", 400, "line 2: '1 jump': expected an action"},
        {"POST", "/scenario", "1 set Tankinhalt=150\n", 400, "line 1: '1 set Tankinhalt=150': expected"},
        {"POST", "/run/start", "", 409, "already going"},
        {"GET", "/frames?since=0", "", 200, "\"missed\": 0"},
        {"GET", "/frames?since=abc", "", 400, "since must be a sequence number"},
        {"GET", "/frames?since=-1", "", 400, "since must be a sequence number"},
        {"GET", "/nowhere", "", 404, "no endpoint /nowhere"},
        {"DELETE", "/status", "", 405, "takes GET"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body);
        const httptest::TAnswer answer = rig.Call(c.method, c.path, c.body);
        EXPECT_EQ(answer.Status, c.status);
        EXPECT_NE(answer.Body.find(c.contains), std::string::npos) << answer.Body;
        EXPECT_FALSE(TRig::Json(answer).isEmpty()) << answer.Body;   // every answer is a JSON object
    }
    // The stop is handed to the run's owner, which ends the run.
    const httptest::TAnswer stop = rig.Call("POST", "/run/stop");
    EXPECT_EQ(stop.Status, 200);
    EXPECT_EQ(rig.hub.TakeRunRequest(), TControlHub::TRunRequest::Stop);
    rig.Stop();
    const struct {
        const char* method;
        const char* path;
        const char* body;
        int status;
    } stopped[] = {
        {"PUT", "/model/Gaspedal", "{\"value\": 40}", 409},
        {"POST", "/model/starter", "", 409},
        {"PUT", "/force/Engine%20speed", "{\"state\": \"error\"}", 409},
        {"DELETE", "/force/Engine%20speed", "", 409},
        {"POST", "/scenario", "0 starter\n", 409},
        {"POST", "/run/stop", "", 409},
        {"GET", "/status", "", 200},
        {"POST", "/run/start", "", 200},
    };
    for (const auto& c : stopped) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        EXPECT_EQ(rig.Call(c.method, c.path, c.body).Status, c.status);
    }
    EXPECT_EQ(rig.hub.TakeRunRequest(), TControlHub::TRunRequest::Start);
    EXPECT_EQ(TRig::Json(rig.Call("GET", "/status"))["state"].toString(), "stopped");
}

// A model value and a forced state put over HTTP are in the frames of the next steps,
// as /frames and /signals report them.
TEST(TControlServer, ChangeIsInTheNextFrames)
{
    TRig rig;
    rig.Start();
    rig.RunFor(500);
    const uint64_t before = static_cast<uint64_t>(TRig::Json(rig.Call("GET", "/frames?since=0"))["last"].toDouble());
    ASSERT_GT(before, 0u);
    ASSERT_EQ(rig.Call("PUT", "/model/Gaspedal", "{\"value\": 40}").Status, 200);
    ASSERT_EQ(rig.Call("PUT", "/force/Engine%20speed", "{\"state\": \"error\"}").Status, 200);
    rig.RunFor(300);
    const QJsonObject frames = TRig::Json(rig.Call("GET", "/frames?since=" + std::to_string(before)));
    EXPECT_EQ(frames["missed"].toInt(), 0);
    int eec2 = 0;
    for (const QJsonValue& v : frames["frames"].toArray()) {
        const QJsonObject f = v.toObject();
        EXPECT_GT(static_cast<uint64_t>(f["seq"].toDouble()), before);
        if (f["pgn"].toInt() != 61443) continue;
        ++eec2;
        // Built after the step that took the change: 40 % / 0.4 = 100 = 0x64 in byte 1.
        EXPECT_EQ(f["data"].toString().split(' ')[1], "64") << f["data"].toString().toStdString();
    }
    EXPECT_GE(eec2, 5);   // every 50 ms
    const QJsonObject speed = TRig::Json(rig.Call("GET", "/signals/Engine%20speed"));
    EXPECT_EQ(speed["state"].toString(), "error");
    EXPECT_EQ(speed["group"].toString().toStdString().empty(), false);
    const QJsonObject pedal = TRig::Json(rig.Call("GET", "/signals/Accelerator%20pedal%20position"));
    EXPECT_EQ(pedal["value"].toString().toDouble(), 40.0);
    const QJsonObject status = TRig::Json(rig.Call("GET", "/status"));
    EXPECT_EQ(status["runTime"].toDouble(), 0.8);
    EXPECT_EQ(static_cast<uint64_t>(status["framesSent"].toDouble()), rig.engine.FramesSent());
}

// A client that fell behind by more than the trace holds is told how many it missed.
TEST(TControlServer, FramesOlderThanTheTraceAreCountedAsMissed)
{
    TRig rig(100);
    rig.Start();
    rig.RunFor(2000);
    const uint64_t last = rig.trace.Last();
    ASSERT_GT(last, 300u);
    const QJsonObject answer = TRig::Json(rig.Call("GET", "/frames?since=0"));
    EXPECT_EQ(static_cast<uint64_t>(answer["missed"].toDouble()), last - 100);
    const QJsonArray frames = answer["frames"].toArray();
    ASSERT_EQ(frames.size(), 100);
    EXPECT_EQ(static_cast<uint64_t>(frames.first().toObject()["seq"].toDouble()), last - 99);
    EXPECT_EQ(static_cast<uint64_t>(answer["last"].toDouble()), last);
    // From a frame the trace still holds, nothing is missed.
    const QJsonObject recent = TRig::Json(rig.Call("GET", "/frames?since=" + std::to_string(last - 10)));
    EXPECT_EQ(recent["missed"].toInt(), 0);
    EXPECT_EQ(recent["frames"].toArray().size(), 10);
}

// The loopback address by default: nothing answers on the machine's other addresses.
TEST(TControlServer, LoopbackIsTheDefaultAndOtherAddressesNeedTheToken)
{
    EXPECT_TRUE(TControlServer::IsLoopback("127.0.0.1"));
    EXPECT_TRUE(TControlServer::IsLoopback("::1"));
    EXPECT_TRUE(TControlServer::IsLoopback("localhost"));
    EXPECT_FALSE(TControlServer::IsLoopback("0.0.0.0"));
    std::string other;
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) other = a.toString().toStdString();
    {
        TRig rig;
        rig.Start();
        EXPECT_EQ(rig.Call("GET", "/status").Status, 200);
        if (!other.empty()) {
            EXPECT_EQ(Request(other, rig.port, "GET", "/status").Status, 0) << other;
        }
    }
    // On every address with a token: without it or with a wrong one, 401.
    TRig rig(TFrameTrace::DefaultCapacity, "s3cret-token", "0.0.0.0");
    rig.Start();
    const struct {
        const char* headers;
        int status;
    } cases[] = {
        {"", 401},
        {"Authorization: Bearer wrong\r\n", 401},
        {"Authorization: Bearer s3cret-token-and-more\r\n", 401},
        {"Authorization: Basic s3cret-token\r\n", 401},
        {"Authorization: Bearer s3cret-token\r\n", 200},
        {"authorization: Bearer s3cret-token\r\n", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers);
        const httptest::TAnswer answer = rig.Call("GET", "/status", "", c.headers);
        EXPECT_EQ(answer.Status, c.status);
        if (c.status == 401) {
            EXPECT_NE(answer.Body.find("Authorization: Bearer"), std::string::npos) << answer.Body;
        }
    }
    if (!other.empty()) {
        EXPECT_EQ(Request(other, rig.port, "GET", "/status", "", "Authorization: Bearer s3cret-token\r\n").Status, 200);
    }
}

TEST(TControlServer, PortInUseIsAnErrorNamingIt)
{
    TRig first;
    TControlHub hub(nullptr, nullptr);
    TRecordingCockpit cockpit;
    TVehicleChecks checks(cockpit.Lkw());
    TControlApi api(hub, checks, "");
    TControlServer second(api);
    try {
        second.Start("127.0.0.1", first.port);
        FAIL() << "a second server on the same port started";
    } catch (const TBaseError& e) {
        EXPECT_EQ(e.Message(), "Control API not started");
        EXPECT_NE(e.Detail().Find("cannot listen on 127.0.0.1:" + TAString(static_cast<int32_t>(first.port))), -1)
            << e.Detail().str();
    }
    EXPECT_THROW(second.Start("not-an-address", 0), TBaseError);
    // The first one still answers.
    EXPECT_EQ(first.Call("GET", "/status").Status, 200);
}

}  // namespace
