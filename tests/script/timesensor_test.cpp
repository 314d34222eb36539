// The time sensor on a stepped clock: fractions from the start time, the end of a cycle shown as
// 1, looping, stopping, its events, and the engine times it shows scripts.
#include "script/group.h"
#include "script/timesensor.h"
#include "support/script_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Logs = std::vector<std::string>;

// A class whose one child is a time sensor with the given properties; its handlers log the
// fraction and the end.
std::string SensorClass(const std::string& properties) {
  return "DEF Sensor TimeSensor {\n" + properties +
         "\n  function fraction_changed() { log(\"> f \" + fraction_changed); }\n"
         "  function OnActiveChanged() { log(\"> end \" + time); }\n"
         "}\n";
}

CTimeSensor* SensorOf(const ScriptRun& run) {
  return static_cast<CTimeSensor*>(static_cast<CGroup*>(run.root())->m_children.GetNode(0));
}

// The logs of one frame at each clock value.
std::vector<Logs> RunFrames(ScriptRun& run, const std::vector<double>& clock) {
  std::vector<Logs> out;
  for (double now : clock) {
    run.Clear();
    run.Frame(now);
    out.push_back(run.Logs());
  }
  return out;
}

TEST(TimeSensor, OneCycleCountsFromTheStartTimeAndEndsWithOne) {
  ScriptRun run(SensorClass("cycleInterval 2 startTime 10"));
  ASSERT_TRUE(run.ok()) << run.Output();
  const std::vector<Logs> frames = RunFrames(run, {9, 10, 10.5, 11, 11.5, 12, 12.5, 20});
  const std::vector<Logs> expected = {
      {},                     // not started
      {"f 0"},                // active from its start time
      {"f 0.25"},
      {"f 0.5"},
      {"f 0.75"},
      {"f 1", "end 12"},      // the end of the cycle, then the end of the sensor in the same frame
      {},
      {},
  };
  EXPECT_EQ(frames, expected);
  EXPECT_FALSE(SensorOf(run)->m_isActive);
}

// However late the frame that passes the end comes, a one-shot sensor's last fraction is 1: an
// animation it drives ends where it should instead of jumping back towards its start.
TEST(TimeSensor, AFrameLateAfterTheEndStillShowsOneBeforeTheEnd) {
  ScriptRun run(SensorClass("cycleInterval 2 startTime 10"));
  ASSERT_TRUE(run.ok());
  const std::vector<Logs> frames = RunFrames(run, {10, 11.8, 12.2, 12.5});
  const std::vector<Logs> expected = {{"f 0"}, {"f 0.9"}, {"f 1", "end 12.2"}, {}};
  EXPECT_EQ(frames, expected);
  EXPECT_EQ(SensorOf(run)->m_fraction_changed, 1.0f);
}

TEST(TimeSensor, ALoopShowsOneAtTheEndOfEachCycleAndGoesOn) {
  ScriptRun run(SensorClass("cycleInterval 1 startTime 1 loop true"));
  ASSERT_TRUE(run.ok());
  const std::vector<Logs> frames = RunFrames(run, {1, 1.5, 2, 2.25, 3, 3.75, 5.5});
  const std::vector<Logs> expected = {{"f 0"}, {"f 0.5"}, {"f 1"}, {"f 0.25"}, {"f 1"}, {"f 0.75"}, {"f 0.5"}};
  EXPECT_EQ(frames, expected);
  CTimeSensor* pSensor = SensorOf(run);
  EXPECT_TRUE(pSensor->m_isActive);
  // One cycle further per frame that reached the end of the current one.
  EXPECT_EQ(pSensor->m_cycleTime, 4.0);
}

TEST(TimeSensor, AStopTimeEndsALoopWithoutAFraction) {
  ScriptRun run(SensorClass("cycleInterval 1 startTime 1 stopTime 3 loop true"));
  ASSERT_TRUE(run.ok());
  const std::vector<Logs> frames = RunFrames(run, {1, 2.5, 3, 4});
  const std::vector<Logs> expected = {{"f 0"}, {"f 0.5"}, {"end 2.5"}, {}};
  EXPECT_EQ(frames, expected);
}

TEST(TimeSensor, ACycleOfNoLengthEndsAtOnceWithOne) {
  for (const char* properties : {"cycleInterval 0 startTime 1", "cycleInterval 0 startTime 1 loop true",
                                 "cycleInterval -2 startTime 1 loop true"}) {
    ScriptRun run(SensorClass(properties));
    ASSERT_TRUE(run.ok());
    const std::vector<Logs> frames = RunFrames(run, {1, 1.5, 2});
    const std::vector<Logs> expected = {{"f 1", "end 1"}, {}, {}};
    EXPECT_EQ(frames, expected) << properties;
    EXPECT_EQ(SensorOf(run)->m_fraction_changed, 1.0f) << properties;
  }
}

TEST(TimeSensor, EngineTimesAreReadAndWrittenAsTimes) {
  ScriptRun run(SensorClass("startTime 1000.5 cycleTime 2.5") +
                "function show() { log(\"> \" + Sensor.time + \" \" + Sensor.cycleTime); }\n"
                "function change() { Sensor.cycleTime = 7.25; Sensor.time = 3.75; }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  CTimeSensor* pSensor = SensorOf(run);
  EXPECT_EQ(pSensor->m_cycleTime, 2.5);  // from the scene file
  run.Call("show");
  run.Frame(1000.5);
  run.Call("show");
  EXPECT_EQ(pSensor->m_time, 1000.5);
  EXPECT_EQ(pSensor->m_cycleTime, 1000.5);
  run.Call("change");
  EXPECT_EQ(pSensor->m_cycleTime, 7.25);
  EXPECT_EQ(pSensor->m_time, 3.75);
  run.Call("show");
  EXPECT_EQ(run.Logs(), (Logs{"0 2.5", "f 0", "1000.5 1000.5", "3.75 7.25"}));
}

TEST(TimeSensor, DefaultsAndProperties) {
  ScriptRun run("DEF Sensor TimeSensor { }\n"
                "function show() { log(\"> \" + Sensor.cycleInterval + \" \" + Sensor.enabled + \" \" +"
                " Sensor.fraction_changed + \" \" + Sensor.loop + \" \" + Sensor.isActive); }\n");
  ASSERT_TRUE(run.ok());
  run.Call("show");
  EXPECT_EQ(run.Logs(), (Logs{"1 1 0 0 0"}));
  // The default start time 0 never activates it.
  EXPECT_EQ(RunFrames(run, {0, 1}), (std::vector<Logs>{{}, {}}));
}

}  // namespace
