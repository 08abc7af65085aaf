/*
 * Drives OrderedScheduler and ArrivalOrderScheduler by hand through a RecordingDomain, with no
 * real threads doing the scheduling. A test wakes units to obtain slots. It then calls
 * ScheduleManaged on a slot again and again, passing the unit that just ran, to see which unit
 * comes next and when the slot is given back. The ordered tests check FIFO and LIFO order,
 * yielding, slot return and parent references. The arrival-order tests check arrival numbers and
 * the holding of units beyond the admission limit. They also check that held units are admitted as
 * admitted ones are deleted, with the slots of one child scheduler counting as one. Units are
 * deleted before their scheduler.
 */
#include <memory>
#include <thread>
#include <vector>

#include "base/scheduling/downcalls.h"
#include "base/scheduling/test_domain.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "thread/fiber/arrival_order_scheduler.h"
#include "thread/fiber/ordered_scheduler.h"

namespace thread {
namespace {

using base::scheduling::Downcalls;
using base::scheduling::RecordingDomain;
using base::scheduling::Schedulable;
using base::scheduling::Scheduler;
using base::scheduling::Slot;
using ::testing::ElementsAre;

// Scheduling state is per thread: scenarios that post slots run on a thread of their own.
template <typename Fn>
void OnFreshThread(Fn fn) {
  // Joining right away keeps the scenario's scheduling state on a thread that ends before the test
  // continues.
  std::thread(fn).join();
}

// Units made by `scheduler`, deleted through it at the end.
class Units {
 public:
  // Each unit is an executable managed by `scheduler`. The scheduler must outlive this object, so
  // tests delete it only after the Units scope closes.
  Units(Scheduler* scheduler, int count) {
    for (int i = 0; i < count; ++i) {
      units_.push_back(scheduler->NewManagedSchedulable(Schedulable::kExecutable));
    }
  }
  ~Units() {
    for (Schedulable* unit : units_) {
      // Entries already removed by Delete are null and are skipped.
      if (unit != nullptr) base::scheduling::DeleteSchedulable(unit);
    }
  }
  Schedulable* operator[](int i) const { return units_[i]; }
  // Linear search; returns -1 for a pointer not made here, such as null.
  int IndexOf(const Schedulable* unit) const {
    for (size_t i = 0; i < units_.size(); ++i) {
      if (units_[i] == unit) return static_cast<int>(i);
    }
    return -1;
  }
  // Deletes unit `i` now.
  void Delete(int i) {
    base::scheduling::DeleteSchedulable(units_[i]);
    units_[i] = nullptr;
  }

 private:
  std::vector<Schedulable*> units_;
};

TEST(OrderedSchedulerTest, SlotsGoToTheFirstWokenAndComeBackWhenIdle) {
  RecordingDomain domain(2);
  // RecordingDomain(2) gives the scheduler two slots to hand out.
  auto* scheduler = new OrderedScheduler(Ordering::kFIFO, &domain);
  {
    Units units(scheduler, 3);
    // Wake returns a slot for the woken unit while one is free. Once both are taken it returns
    // null and leaves the unit queued.
    Schedulable* first_slot = scheduler->Wake(units[0]);
    Schedulable* second_slot = scheduler->Wake(units[1]);
    EXPECT_NE(first_slot, nullptr);
    EXPECT_NE(second_slot, nullptr);
    EXPECT_NE(first_slot, second_slot);
    EXPECT_EQ(scheduler->Wake(units[2]), nullptr) << "only two slots exist";
    // Scheduling with no previous unit picks the next runnable one in FIFO order, so each slot
    // gets the unit whose wake obtained it.
    ASSERT_EQ(scheduler->ScheduleManaged(Slot(first_slot), nullptr, false), units[0]);
    ASSERT_EQ(scheduler->ScheduleManaged(Slot(second_slot), nullptr, false), units[1]);

    // Three runnable, two active: the first slot stays to run the queued unit.
    EXPECT_TRUE(scheduler->StopRunning(Slot(first_slot), units[0], false));
    // Only one queued unit remains and the first slot already stays for it. The second slot gets
    // false and is given back, leaving one active slot and one runnable unit.
    EXPECT_FALSE(scheduler->StopRunning(Slot(second_slot), units[1], false));
    EXPECT_EQ(scheduler->active(), 1);
    EXPECT_EQ(scheduler->runnable(), 1);
    EXPECT_EQ(scheduler->ScheduleManaged(Slot(first_slot), nullptr, false), units[2]);
    // Passing units[2] as the unit that just ran, with nothing else runnable, returns null and
    // releases the last slot.
    EXPECT_EQ(scheduler->ScheduleManaged(Slot(first_slot), units[2], false), nullptr);
    EXPECT_EQ(scheduler->active(), 0);
  }
  delete scheduler;
}

struct OrderCase {
  Ordering ordering;
  bool yield_first;
  std::vector<int> expected;
};

// Wakes three units into one slot and runs them to the end, letting the first one chosen yield
// once when asked; returns the order in which units were chosen.
std::vector<int> RunOrder(Ordering ordering, bool yield_first) {
  // There is a single slot, so all three units queue behind the first and the order depends only
  // on the ordering.
  RecordingDomain domain(1);
  auto* scheduler = new OrderedScheduler(ordering, &domain);
  std::vector<int> order;
  {
    Units units(scheduler, 3);
    Schedulable* slot = scheduler->Wake(units[0]);
    scheduler->Wake(units[1]);
    scheduler->Wake(units[2]);
    Schedulable* current = scheduler->ScheduleManaged(Slot(slot), nullptr, false);
    // yielded starts true when no yield is wanted; otherwise only the first chosen unit sees
    // yield_now true.
    bool yielded = !yield_first;
    while (current != nullptr) {
      order.push_back(units.IndexOf(current));
      const bool yield_now = !yielded;
      yielded = true;
      // The unit that just ran is passed back. With yield_now it stays runnable and is requeued;
      // otherwise it is not chosen again.
      current = scheduler->ScheduleManaged(Slot(slot), current, yield_now);
    }
    EXPECT_EQ(scheduler->active(), 0);
  }
  delete scheduler;
  return order;
}

TEST(OrderedSchedulerTest, RunOrder) {
  // Trace for FIFO with a yield: the units queue as 0,1,2; unit 0 runs and yields to the tail,
  // giving 1,2,0, so the order is 0,1,2,0. LIFO starts from the last woken, 2, whose yield puts it
  // behind 1 and 0.
  const std::vector<OrderCase> cases = {
      {Ordering::kFIFO, false, {0, 1, 2}},
      {Ordering::kLIFO, false, {2, 1, 0}},
      // A yielder goes to the tail in both orderings.
      {Ordering::kFIFO, true, {0, 1, 2, 0}},
      {Ordering::kLIFO, true, {2, 1, 0, 2}},
  };
  for (const OrderCase& c : cases) {
    EXPECT_EQ(RunOrder(c.ordering, c.yield_first), c.expected)
        << "ordering " << static_cast<int>(c.ordering) << " yield " << c.yield_first;
  }
}

TEST(OrderedSchedulerTest, YielderAloneKeepsRunning) {
  RecordingDomain domain(1);
  auto* scheduler = new OrderedScheduler(Ordering::kLIFO, &domain);
  {
    Units units(scheduler, 1);
    Schedulable* slot = scheduler->Wake(units[0]);
    ASSERT_EQ(scheduler->ScheduleManaged(Slot(slot), nullptr, false), units[0]);
    // A yielding unit that is the only runnable one is chosen again at once.
    EXPECT_EQ(scheduler->ScheduleManaged(Slot(slot), units[0], true), units[0]);
    // StopRunning with the yield flag keeps the slot for the unit that is still runnable, and the
    // next ScheduleManaged returns that unit. Without the flag the slot is given back.
    EXPECT_TRUE(scheduler->StopRunning(Slot(slot), units[0], true));
    EXPECT_EQ(scheduler->ScheduleManaged(Slot(slot), nullptr, false), units[0]);
    EXPECT_FALSE(scheduler->StopRunning(Slot(slot), units[0], false));
  }
  delete scheduler;
}

TEST(OrderedSchedulerTest, ChildSlotsComeFromTheParent) {
  RecordingDomain domain(2);
  Scheduler* root = NewRootFIFOScheduler(&domain);
  Scheduler* child = NewChildLIFOScheduler(root, 2);
  EXPECT_EQ(root->ref_count(), 4) << "own count, the child and its two slots";
  delete child;
  // Deleting the child releases its own reference and those of its two slots, leaving only the
  // root's own count.
  EXPECT_EQ(root->ref_count(), 1);
  delete root;
}

using ArrivalOrderScheduler = internal::ArrivalOrderScheduler;

ArrivalOrderSchedulerOptions Limit(int limit) {
  // Builds options whose only setting is the admission limit.
  return ArrivalOrderSchedulerOptions().set_admission_limit(limit);
}

TEST(ArrivalOrderSchedulerTest, EarliestArrivalRunsFirstAndKeepsRunningWhenYielding) {
  RecordingDomain domain(1);
  // With limit -1, none of the three units below is held and each gets an arrival number.
  auto* scheduler =
      static_cast<ArrivalOrderScheduler*>(NewRootArrivalOrderScheduler(&domain, Limit(-1)));
  {
    Units units(scheduler, 3);
    Schedulable* slot = scheduler->Wake(units[0]);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(scheduler->Wake(units[1]), nullptr);
    EXPECT_EQ(scheduler->Wake(units[2]), nullptr);
    // Arrival numbers count up from 1 in wake order.
    EXPECT_EQ(units[0]->arrival, 1);
    EXPECT_EQ(units[2]->arrival, 3);
    std::vector<int> order;
    Schedulable* current = scheduler->ScheduleManaged(Slot(slot), nullptr, false);
    order.push_back(units.IndexOf(current));
    current = scheduler->ScheduleManaged(Slot(slot), current, true);  // yields: still first
    order.push_back(units.IndexOf(current));
    while ((current = scheduler->ScheduleManaged(Slot(slot), current, false)) != nullptr) {
      order.push_back(units.IndexOf(current));
    }
    // The yield in the second step returns unit 0 again because it still has the earliest arrival.
    EXPECT_THAT(order, ElementsAre(0, 0, 1, 2));
    EXPECT_EQ(scheduler->active_slots(), 0);
  }
  delete scheduler;
}

TEST(ArrivalOrderSchedulerTest, HeldUnitIsAdmittedWhenTheAdmittedOneIsDeleted) {
  // ScheduleNext below goes through per-thread scheduling state, so the scenario runs on its own
  // thread.
  OnFreshThread([] {
    RecordingDomain domain(1);
    auto* scheduler =
        static_cast<ArrivalOrderScheduler*>(NewRootArrivalOrderScheduler(&domain, Limit(1)));
    {
      Units units(scheduler, 3);
      Schedulable* slot = scheduler->Wake(units[0]);
      ASSERT_NE(slot, nullptr);
      EXPECT_EQ(scheduler->Wake(units[1]), nullptr);
      // Limit 1: units[0] takes the only admission, so units[1] is held rather than queued.
      EXPECT_EQ(scheduler->held(), 1u);
      EXPECT_EQ(units[1]->arrival, 0) << "a held unit has no arrival number";
      ASSERT_EQ(scheduler->ScheduleManaged(Slot(slot), nullptr, false), units[0]);
      // Finishing units[0] frees the slot but not the admission; the admission is passed on only
      // when that unit is deleted.
      ASSERT_EQ(scheduler->ScheduleManaged(Slot(slot), units[0], false), nullptr);
      // A later arrival is held behind the first held one.
      EXPECT_EQ(scheduler->Wake(units[2]), nullptr);
      EXPECT_EQ(scheduler->held(), 2u);

      // Deleting the admitted unit passes its admission to the oldest held unit, units[1]. That
      // unit gets the next arrival number, 2, and is resumed through the domain on a managing
      // slot.
      units.Delete(0);
      EXPECT_EQ(scheduler->held(), 1u);
      EXPECT_EQ(units[1]->arrival, 2);
      EXPECT_THAT(domain.resumed, ElementsAre(units[1])) << "no slot was scheduled for it";
      ASSERT_NE(units[1]->managing_slot, nullptr);
      // The admitted unit has nothing further to run, so ScheduleNext returns null.
      EXPECT_EQ(Downcalls::ScheduleNext(units[1], false), nullptr);
      units.Delete(1);
      // Deleting units[1] admits units[2] in the same way, with arrival 3 and a second resume.
      EXPECT_EQ(units[2]->arrival, 3);
      EXPECT_EQ(scheduler->held(), 0u);
      EXPECT_EQ(domain.resumed.size(), 2u);
      ASSERT_NE(units[2]->managing_slot, nullptr);
      EXPECT_EQ(Downcalls::ScheduleNext(units[2], false), nullptr);
    }
    EXPECT_EQ(scheduler->active_slots(), 0);
    delete scheduler;
  });
}

TEST(ArrivalOrderSchedulerTest, SlotsOfOneChildShareOneArrivalAndOneAdmission) {
  OnFreshThread([] {
    RecordingDomain domain(2);
    auto* parent =
        static_cast<ArrivalOrderScheduler*>(NewRootArrivalOrderScheduler(&domain, Limit(1)));
    // The child gets two slots, which are created below by hand from the parent.
    Scheduler* child = NewChildFIFOScheduler(parent, 2);
    // The child's slots, taken the way the child hands them out.
    Schedulable* child_slots[2] = {parent->NewManagedSchedulable(Schedulable::kSlot),
                                   parent->NewManagedSchedulable(Schedulable::kSlot)};
    // Tagging each slot with the child makes the parent treat both as members of one group.
    for (Schedulable* slot : child_slots) slot->managed_scheduler = child;
    {
      Units units(parent, 1);
      // Both child slots get parent slots despite limit 1, and both share arrival 1.
      Schedulable* parent_slots[2] = {parent->Wake(child_slots[0]), parent->Wake(child_slots[1])};
      EXPECT_NE(parent_slots[0], nullptr);
      EXPECT_NE(parent_slots[1], nullptr) << "the second member was held despite its group";
      EXPECT_EQ(child_slots[0]->arrival, 1);
      EXPECT_EQ(child_slots[1]->arrival, 1);
      EXPECT_EQ(parent->Wake(units[0]), nullptr);
      EXPECT_EQ(parent->held(), 1u) << "the group should use the only admission";

      Schedulable* running[2];
      for (int i = 0; i < 2; ++i) {
        // Each parent slot runs one child slot. The second loop passes each back and gets null,
        // which frees both parent slots.
        running[i] = parent->ScheduleManaged(Slot(parent_slots[i]), nullptr, false);
      }
      for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(parent->ScheduleManaged(Slot(parent_slots[i]), running[i], false), nullptr);
      }
      // Deleting one member keeps the admission; deleting the last admits the held unit.
      base::scheduling::DeleteSchedulable(child_slots[0]);
      EXPECT_EQ(parent->held(), 1u);
      base::scheduling::DeleteSchedulable(child_slots[1]);
      EXPECT_EQ(parent->held(), 0u);
      // The held unit is admitted with arrival 2, the next number after the group's.
      EXPECT_EQ(units[0]->arrival, 2);
      ASSERT_NE(units[0]->managing_slot, nullptr);
      EXPECT_EQ(Downcalls::ScheduleNext(units[0], false), nullptr);
    }
    delete child;
    delete parent;
  });
}

// Deleting a scheduler while a woken unit is still runnable stops the process with the quoted
// message.
TEST(ArrivalOrderSchedulerDeathTest, DestroyingABusySchedulerStopsTheProcess) {
  EXPECT_DEATH(
      {
        RecordingDomain domain(1);
        auto* scheduler = NewRootArrivalOrderScheduler(&domain, Limit(-1));
        Schedulable* unit = scheduler->NewManagedSchedulable(Schedulable::kExecutable);
        scheduler->Wake(unit);
        delete scheduler;
      },
      "scheduler not idle");
}

}  // namespace
}  // namespace thread
