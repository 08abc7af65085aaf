/*
 * Tests TraceContext, base::Tracer, TraceEntrySink::EmitLazy and CensusHandle. CountingTracer
 * overrides the pure virtual methods with nothing except tallies of stops, consumer notifications
 * and deletions, kept in a Log the test owns. With those tallies a test can check when the last
 * release stops and deletes a tracer. Tracers built on the stack are never attached to a context,
 * so their count is zero when they are destroyed.
 */
#include "base/trace_context.h"

#include <cstdint>
#include <string>

#include "absl/time/time.h"
#include "base/sysinfo.h"
#include "base/tracer.h"
#include "gtest/gtest.h"

namespace {

// A default context prints every id as 16 zero digits and the mask as 8, 112 characters in all.
constexpr char kZeroText[] =
    "[rpc_id: 0x0000000000000000, parent_rpc_id: 0x0000000000000000, "
    "global_id: 0x0000000000000000, mask: 0x00000000]";

// A tracer that records its stop and deletion in caller-owned counters.
class CountingTracer : public base::Tracer {
 public:
  struct Log {
    int stops = 0;
    int notifications = 0;
    int deletions = 0;
  };

  explicit CountingTracer(Log* log) : log_(log) {}
  CountingTracer(const TraceContext& context, Log* log) : Tracer(context), log_(log) {}
  ~CountingTracer() override { ++log_->deletions; }

  void Attach(base::TraceEntrySource*) override {}
  void Detach(base::TraceEntrySource*, bool) override {}
  void SetMaxBytesToKeep(int) override {}
  void SetMaxBytesToKeepPerEntry(int) override {}
  std::string ToString() const override { return "counting"; }
  void EmitTraceEntrySources(base::TraceEntrySink*) const override {}
  std::string name() const override { return "counting"; }
  base::TraceAnnotationMap* GetAnnotationMap() override { return nullptr; }
  void AttachTraceConsumer(base::TraceConsumer*) override {}
  void ChannelPrintFormattedStringImpl(int, absl::FunctionRef<absl::string_view(char*, unsigned long)>,  // NOLINT
                                       absl::SourceLocation) override {}
  void NotifyTraceConsumers() override { ++log_->notifications; }
  void ChannelPrintLiteralImpl(int, const char*, absl::SourceLocation) override {}
  void ChannelPrintStringViewImpl(int, absl::string_view, absl::SourceLocation) override {}
  void ChannelPrintProtoImpl(int, const google::protobuf::Message&, absl::SourceLocation) override {}
  void StopUnreferenced() override {
    ++log_->stops;
    // Without MarkStopped, UnrefSlow would stop the tracer again at the next release instead of
    // deleting it.
    MarkStopped();
  }

 private:
  Log* log_;
};

TEST(TraceContextTest, SignalSafeDebugStringOfZeroContext) {
  TraceContext zero;
  char buffer[128];
  zero.SignalSafeDebugString(buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, kZeroText);
  EXPECT_EQ(zero.DebugString(), kZeroText);

  char small[20];
  zero.SignalSafeDebugString(small, sizeof(small));
  // The 20-byte buffer keeps the first 19 characters and the NUL.
  EXPECT_EQ(std::string(small), std::string(kZeroText, 19));
}

TEST(TraceContextTest, DebugStringShowsIdsAndTheMaskInForce) {
  CountingTracer::Log log;
  TraceContext context;
  context.set_rpc_id(0x1234);
  context.set_global_id(0xfedcba9876543210u);
  context.UpdateMask(0x5, 0);
  auto* tracer = new CountingTracer(&log);
  context.AdoptTracer(tracer);
  // Changed on the tracer after adoption, so the printed 0x80000005 is the tracer's mask: 0x5 from
  // the context plus bit 31.
  tracer->UpdateMask(0x80000000u, 0);
  EXPECT_EQ(context.DebugString(),
            "[rpc_id: 0x0000000000001234, parent_rpc_id: 0x0000000000000000, "
            "global_id: 0xfedcba9876543210, mask: 0x80000005]");
}

TEST(TraceContextTest, SetTraceLevel) {
  struct Case {
    uint32_t start;
    TraceContext::TraceLevel level;
    uint32_t want;
  };
  // 0xF8F1 at level -3 loses bits 0 and 11, giving 0xF0F0. Level 7 is neither at most 0 nor 2, so
  // 0x1 becomes 0x800.
  const Case cases[] = {
      {0x0, TraceContext::kInterestingTrace, 0x801},
      {0x801, TraceContext::kTrace, 0x800},
      {0x801, TraceContext::kNoTrace, 0x0},
      {0xF8F1, static_cast<TraceContext::TraceLevel>(-3), 0xF0F0},
      {0x1, static_cast<TraceContext::TraceLevel>(7), 0x800},
  };
  for (const Case& c : cases) {
    TraceContext context;
    context.UpdateMask(c.start, 0);
    context.SetTraceLevel(c.level);
    EXPECT_EQ(context.mask(), c.want) << "start " << c.start << " level " << c.level;
  }
  TraceContext context;
  context.SetTraceLevel(TraceContext::kInterestingTrace);
  context.SetTraceLevel(TraceContext::kTrace);
  // Going from interesting to plain trace keeps bit 11 and drops bit 0.
  EXPECT_EQ(context.mask() & 0x801, 0x800u);
}

TEST(TraceContextTest, IdChangeDropsTheTracerAndKeepsItsMask) {
  CountingTracer::Log log;
  TraceContext context;
  context.ReplaceTracer(new CountingTracer(&log));
  // Sets both the context's mask_ and the tracer's mask to 0x30.
  context.UpdateMask(0x30, 0x1);
  EXPECT_EQ(context.TracerMask(), 0x30u);
  context.set_rpc_id(9);
  EXPECT_EQ(context.tracer(), nullptr);
  EXPECT_EQ(context.mask(), 0x30u);
  EXPECT_EQ(context.rpc_id(), 9u);
  // set_rpc_id released the only reference. That gave one stop and one notification, then deletion
  // at the second release inside UnrefSlow.
  EXPECT_EQ(log.stops, 1);
  EXPECT_EQ(log.notifications, 1);
  EXPECT_EQ(log.deletions, 1);
}

TEST(TraceContextTest, CopiesShareTheTracerAndTheLastReleaseStopsIt) {
  CountingTracer::Log log;
  auto* tracer = new CountingTracer(&log);
  {
    TraceContext first;
    first.ReplaceTracer(tracer);
    TraceContext copy(&first);
    TraceContext target;
    first.CopyTo(&target);
    // first, copy and target each hold one reference.
    EXPECT_EQ(tracer->ref_count(), 3);
    first.ReplaceTracer(tracer);  // already attached: no new reference
    EXPECT_EQ(tracer->ref_count(), 3);
    TraceContext::MoveTracer(&copy, &target);  // the reference now belongs elsewhere
    // Drops the reference copy gave up. target and first release the other two when they leave
    // scope, and the last release stops and deletes the tracer.
    tracer->Unref(nullptr);
    EXPECT_EQ(log.deletions, 0);
  }
  EXPECT_EQ(log.stops, 1);
  EXPECT_EQ(log.deletions, 1);
}

TEST(TraceContextTest, InitiatorIdNeedsATracerMaskBitAndAValidWord) {
  CountingTracer::Log log;
  // Masked to the low 32 bits, as set_initiator_id stores it.
  const uint64_t uid = *base::internal::GetEffectiveUserId() & 0xffffffffu;
  TraceContext context;
  EXPECT_FALSE(context.initiator_id().has_value());

  auto* tracer = new CountingTracer(&log);
  context.ReplaceTracer(tracer);
  tracer->set_invalid_inherited_initiator_id();
  // Word 1 keeps its value, since bit 33 is not set in it, and 1 is kNoInitiator.
  tracer->set_inherited_initiator_id(1);
  tracer->UpdateMask(0x1, 0);
  EXPECT_FALSE(context.initiator_id().has_value()) << "word 1 marks no initiator";

  tracer->set_initiator_id();
  ASSERT_TRUE(context.initiator_id().has_value());
  // Bits 32 and 33 with the user id in the low half.
  EXPECT_EQ(*context.initiator_id(), 0x300000000u | uid);
  tracer->UpdateMask(0x8000, 0x1);
  EXPECT_TRUE(context.initiator_id().has_value()) << "bit 15 also gates the id";
  tracer->UpdateMask(0, 0x8001);
  EXPECT_FALSE(context.initiator_id().has_value());
  EXPECT_FALSE(context.inverse_sampling_probability().has_value());
}

TEST(TraceContextTest, InitiatorWordSetters) {
  CountingTracer::Log log;
  const uint64_t uid = *base::internal::GetEffectiveUserId() & 0xffffffffu;
  CountingTracer tracer(&log);
  tracer.set_initiator_id_string(5);
  // 5 with bits 32, 33 and 35 set.
  EXPECT_EQ(tracer.initiator_id_word(), 0xB00000005u);
  tracer.enable_query_cost_tracing();
  tracer.set_high_value_trace();
  tracer.set_initiator_id_string(6);  // keeps bits 34 and up
  // Bits 35, 37 and 38 survive as 0x68 << 32. Adding 6 and bits 32, 33 and 35 gives 0x6B00000006.
  EXPECT_EQ(tracer.initiator_id_word(), 0x6B00000006u);
  tracer.set_inherited_initiator_id(0x300000005u);
  // Bit 33 of the given id is cleared.
  EXPECT_EQ(tracer.initiator_id_word(), 0x100000005u);
  tracer.set_invalid_inherited_initiator_id();
  // Bits 36 and 32 with the user id.
  EXPECT_EQ(tracer.initiator_id_word(), 0x1100000000u | uid);
}

TEST(TraceContextTest, TracerFromContextTakesIdsMaskAndInitiator) {
  CountingTracer::Log log;
  TraceContext context;
  context.set_rpc_id(1);
  context.set_parent_rpc_id(2);
  context.set_global_id(3);
  context.UpdateMask(0x8000, 0);
  CountingTracer without_tracer(context, &log);
  EXPECT_EQ(without_tracer.rpc_id(), 1u);
  EXPECT_EQ(without_tracer.parent_rpc_id(), 2u);
  EXPECT_EQ(without_tracer.global_id(), 3u);
  EXPECT_EQ(without_tracer.mask(), 0x8000u);
  // The context has bit 15 but no tracer, so the word is kNoInitiator.
  EXPECT_EQ(without_tracer.initiator_id_word(), base::Tracer::kNoInitiator);

  auto* attached = new CountingTracer(&log);
  attached->set_initiator_id_string(77);
  context.AdoptTracer(attached);
  CountingTracer inherits(context, &log);
  // AdoptTracer gave attached the mask 0x8000, so the gate opens and attached's word is copied.
  EXPECT_EQ(inherits.initiator_id_word(), attached->initiator_id_word());

  context.UpdateMask(0, 0x8000);
  CountingTracer ungated(context, &log);
  // UpdateMask also cleared bit 15 on the attached tracer, so no word is copied and the 0 from
  // ZeroFields remains.
  EXPECT_EQ(ungated.initiator_id_word(), 0u);
}

TEST(TraceContextTest, SwapAndResetMoveEveryWord) {
  CountingTracer::Log log;
  TraceContext a;
  a.set_rpc_id(5);
  a.set_thread_status("busy");
  a.ReplaceTracer(new CountingTracer(&log));
  *a.mutable_census_handle() = CensusHandle(new CensusObject());
  TraceContext b;
  a.Swap(&b);
  EXPECT_EQ(a.rpc_id(), 0u);
  EXPECT_EQ(a.tracer(), nullptr);
  EXPECT_EQ(a.census_handle().get(), nullptr);
  EXPECT_STREQ(b.thread_status(), "busy");
  EXPECT_NE(b.tracer(), nullptr);
  EXPECT_NE(b.census_handle().get(), nullptr);
  b.Reset();
  EXPECT_EQ(b.rpc_id(), 0u);
  EXPECT_EQ(b.thread_status(), nullptr);
  EXPECT_EQ(b.tracer(), nullptr);
  EXPECT_EQ(b.census_handle().get(), nullptr);
  // Reset released the tracer that Swap moved into b.
  EXPECT_EQ(log.deletions, 1);
}

TEST(TracerTest, TimingAndDefaults) {
  CountingTracer::Log log;
  CountingTracer tracer(&log);
  const absl::Time start = absl::FromUnixSeconds(1000);
  tracer.SetStartTime(start);
  tracer.SetStopTime(start + absl::Seconds(3));
  tracer.SetStopTime(start + absl::Seconds(9));  // the first stop stays
  EXPECT_DOUBLE_EQ(tracer.ElapsedSeconds(), 3.0);
  tracer.SetStartTime(start);
  // SetStartTime forgot the stop, so the elapsed time runs to now, long past 1000 seconds after
  // the epoch.
  EXPECT_GT(tracer.ElapsedSeconds(), 3.0) << "a restarted tracer runs until now";
  EXPECT_FALSE(tracer.IsInteresting());
  tracer.UpdateMask(0x1, 0);
  EXPECT_TRUE(tracer.IsInteresting());
  EXPECT_EQ(tracer.GetErrorStatus(), 0);
  EXPECT_EQ(tracer.GetChildSampler(), nullptr);
  std::vector<std::vector<const void*>> traces(1);
  tracer.GetTraceContextStackTraces(&traces);
  EXPECT_EQ(traces.size(), 1u);
  tracer.ResetForReuse();
  // ResetForReuse zeroed the mask bit set above.
  EXPECT_EQ(tracer.mask(), 0u);
}

TEST(TracerTest, NoopTracerIsOneInstanceThatDoesNothing) {
  base::Tracer* noop = base::GetNoopTracer();
  EXPECT_EQ(noop, TraceContext::GetNoopTracer());
  // Never attached, so its count stays 0.
  EXPECT_EQ(noop->ref_count(), 0);
  EXPECT_EQ(noop->ToString(), "");
  EXPECT_EQ(noop->name(), "");
  EXPECT_EQ(noop->GetAnnotationMap(), nullptr);
}

class CollectingSink : public base::TraceEntrySink {
 public:
  void Emit(int channel, absl::Time, absl::string_view text) override {
    last = std::to_string(channel) + ":" + std::string(text);
  }
  std::string last;
};

TEST(TracerTest, EmitLazyPassesTheFilledText) {
  CollectingSink sink;
  // The lambda captures nothing, so it converts to the plain function pointer that EmitLazy takes.
  sink.EmitLazy(4, absl::UnixEpoch(), [](void* arg, std::string* text) {
    *text = static_cast<const char*>(arg);
  }, const_cast<char*>("entry"));
  EXPECT_EQ(sink.last, "4:entry");
}

// One outstanding Ref makes the destructor's raw check fail with this message.
TEST(TracerDeathTest, DeletingAReferencedTracerStopsTheProcess) {
  EXPECT_DEATH(
      {
        CountingTracer::Log log;
        auto* tracer = new CountingTracer(&log);
        tracer->Ref();
        delete tracer;
      },
      "Deleting a Tracer with a non-zero refcount");
}

TEST(CensusHandleTest, CountsFollowCopiesAndTheLastReleaseDeletes) {
  static int deleted = 0;
  struct Counted : CensusObject {
    ~Counted() override { ++deleted; }
  };
  deleted = 0;
  {
    CensusHandle first(new Counted());
    CensusHandle second(first);
    EXPECT_EQ(first.get()->ref_count(), 2);
    CensusHandle third;
    third = second;
    EXPECT_EQ(first.get()->ref_count(), 3);
    CensusHandle moved(std::move(third));
    EXPECT_EQ(third.get(), nullptr);
    // A move transfers the reference: third becomes empty and the count stays 3.
    EXPECT_EQ(first.get()->ref_count(), 3);
  }
  // The three handles release in turn, and only the last one deletes.
  EXPECT_EQ(deleted, 1);
}

}  // namespace
