// The world step on several threads: ODE's islands side by side, each island
// solved whole on one thread, with the same bits as the plain dWorldStep.
//
// ODE hands a world's step to a threading implementation through the calls
// of <ode/threading.h>: it posts calls with dependency counts, each call
// releasing the one it was posted for when it is done, and waits for the
// last. It posts one starting call per island thread; each of those walks
// the islands one after another, and an island's own solve is posted as
// calls too (split into as many pieces as there are island threads). Run
// in whatever order threads reach them, those pieces change the last bits
// of the result from run to run; run one after another in the order they
// are posted, they give exactly what the plain step gives.
//
// So every thread has a lane. A call posted from inside a call belongs to
// the posting thread's lane, and only that thread runs it, in the order its
// calls became ready. Calls posted from outside any call (the starting calls
// of the step) belong to no lane: the first thread free takes each. A whole
// island thus runs on the thread that picked it, in a fixed order, and the
// islands themselves go to whichever thread is free.
//
// Nothing here asks the heap for anything once the first step is done: call
// records come from each lane's own store, filled when ODE says how many
// calls a step can have at once. The workers sleep on a condition variable
// between steps. The implementation belongs to one world at a time; ODE
// frees the mutex group and the call wait it took from us when that world
// is destroyed (or given another implementation), and then the workers are
// stopped and joined.

#include "sim/lanes_local.h"
#include "sim/sim.h"

#include <ode/ode.h>
#include <ode/threading.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

int physics_threads = -1;

namespace {

// The stepping thread and up to fifteen workers.
constexpr int lane_limit = 16;

// Pauses the stepping thread spins for before it sleeps in a wait: the
// other threads' last islands end soon after its own, and being woken costs
// more than a small island. A worker sleeps as soon as it has nothing to
// run: within a step its lane's calls follow each other with no gap, and
// between steps it has nothing for milliseconds (spinning there was measured
// to cost processor time and win nothing).
constexpr int spin_rounds = 2048;

struct lane;
struct pool;

struct call_wait {
    std::atomic<int> done{0};
};

struct call {
    dThreadedCallFunction* function = nullptr;
    void* context = nullptr;
    dcallindex_t index = 0;
    call* releasee = nullptr;      // the call this one's end counts down
    call_wait* wait = nullptr;     // signalled at the end
    int* summary_fault = nullptr;  // told whether this call or one it waited for failed
    lane* runs_on = nullptr;       // null: any thread may run it
    lane* store = nullptr;         // the lane whose store the record came from
    // Before the call starts: the calls it still waits for. Once started:
    // one for the call's own run plus what it added since.
    std::atomic<ddiffint> dependencies{0};
    std::atomic<int> fault{0};
    std::atomic<bool> started{false};
    call* next = nullptr;
};

// A first-in first-out list threaded through the records.
struct call_queue {
    call* head = nullptr;
    call* tail = nullptr;

    void push(call* c)
    {
        c->next = nullptr;
        if (tail)
            tail->next = c;
        else
            head = c;
        tail = c;
    }
    call* pop()
    {
        call* c = head;
        if (c) {
            head = c->next;
            if (!head)
                tail = nullptr;
        }
        return c;
    }
};

struct lane {
    pool* owner = nullptr;
    int index = 0;
    // Touched by this lane's thread only.
    call_queue ready;
    call* spare = nullptr;
    // Records that other threads finished with, and the stepping thread's
    // new blocks: pushed by anyone, taken all at once by the lane's thread.
    std::atomic<call*> returned{nullptr};
    size_t capacity = 0; // records made for this lane (the stepping thread counts them)
    // Under the pool's lock.
    call_queue inbox; // this lane's calls made ready by another thread
    bool sleeping = false;
    std::condition_variable wake;
    std::thread thread;
};

struct pool {
    std::mutex lock;
    call_queue unassigned; // ready calls of no lane (under lock)
    std::atomic<int> queued{0}; // calls in unassigned and the inboxes, for the spinning threads
    bool stopping = false; // under lock
    bool running = false;  // the workers are started (stepping thread only)
    int lanes = 1;
    lane lane_table[lane_limit];
    std::vector<call*> blocks;   // every record block made (under lock)
    int ode_objects = 0;         // mutex groups and call waits ODE holds (stepping thread only)
    dWorldID world = nullptr;    // the world the implementation is attached to
    dThreadingFunctionsInfo functions{};
    call_wait share_done;        // the end of a share of the race's own work
};

pool* the_pool;

// The lane whose call this thread is running, null outside every call.
thread_local lane* current_lane;

dThreadingImplementationID impl_of(pool* p)
{
    return reinterpret_cast<dThreadingImplementationID>(p);
}
pool* pool_of(dThreadingImplementationID impl)
{
    return reinterpret_cast<pool*>(impl);
}

// ---------------------------------------------------------------------------
// Call records
// ---------------------------------------------------------------------------

void push_returned(lane* l, call* first, call* last)
{
    call* head = l->returned.load(std::memory_order_relaxed);
    do
        last->next = head;
    while (!l->returned.compare_exchange_weak(head, first, std::memory_order_release, std::memory_order_relaxed));
}

// A block of `count` new records of lane l, linked in order, kept in the
// pool's list to be freed with it.
call* new_records(pool* p, lane* l, size_t count)
{
    call* block = new call[count];
    {
        std::lock_guard<std::mutex> hold(p->lock);
        p->blocks.push_back(block);
    }
    for (size_t i = 0; i < count; i++) {
        block[i].store = l;
        block[i].next = i + 1 < count ? &block[i + 1] : nullptr;
    }
    return block;
}

// `count` new records into lane l's store. Only the stepping thread calls
// this; the lane's thread may be taking records at the same time, so they
// go in through the returned list.
void add_records(pool* p, lane* l, size_t count)
{
    call* block = new_records(p, l, count);
    push_returned(l, &block[0], &block[count - 1]);
    l->capacity += count;
}

call* take_record(pool* p, lane* l)
{
    if (!l->spare)
        l->spare = l->returned.exchange(nullptr, std::memory_order_acquire);
    // More calls at once than ODE told us of: grow, rather than fail.
    if (!l->spare)
        l->spare = new_records(p, l, 16);
    call* c = l->spare;
    l->spare = c->next;
    return c;
}

void give_back(call* c)
{
    lane* l = c->store;
    if (current_lane == l) {
        c->next = l->spare;
        l->spare = c;
    } else {
        push_returned(l, c, c);
    }
}

// ---------------------------------------------------------------------------
// Readiness, running and the end of a call
// ---------------------------------------------------------------------------

// Lane l marked awake when it sleeps, to be woken; else null. Under the
// lock; the waker notifies it after letting go of the lock, so that it does
// not wake only to wait for the lock.
lane* rouse(lane* l)
{
    if (!l->sleeping)
        return nullptr;
    l->sleeping = false;
    return l;
}

// A sleeping thread to wake, a worker first (see rouse); null when none
// sleeps.
lane* sleeper(pool* p)
{
    for (int i = 1; i <= p->lanes; i++)
        if (lane* l = rouse(&p->lane_table[i % p->lanes]))
            return l;
    return nullptr;
}

void wake(lane* l)
{
    if (l)
        l->wake.notify_one();
}

void make_ready(pool* p, call* c)
{
    if (c->runs_on && c->runs_on == current_lane) {
        current_lane->ready.push(c);
        return;
    }
    lane* to_wake = nullptr;
    {
        std::lock_guard<std::mutex> hold(p->lock);
        if (c->runs_on) {
            c->runs_on->inbox.push(c);
            to_wake = rouse(c->runs_on);
        } else {
            p->unassigned.push(c);
            // One thread at a time: each one woken wakes the next while
            // calls are left (see next_call).
            if (!p->unassigned.head->next)
                to_wake = sleeper(p);
        }
        p->queued.fetch_add(1, std::memory_order_release);
    }
    wake(to_wake);
}

void count_down(pool* p, call* c, ddiffint n, int fault);

void finish(pool* p, call* c)
{
    int fault = c->fault.load(std::memory_order_relaxed);
    if (c->summary_fault)
        *c->summary_fault = fault;
    call* releasee = c->releasee;
    call_wait* wait = c->wait;
    give_back(c);
    if (releasee)
        count_down(p, releasee, 1, fault);
    if (wait) {
        lane* to_wake = nullptr;
        {
            std::lock_guard<std::mutex> hold(p->lock);
            wait->done.store(1, std::memory_order_release);
            // Only the stepping thread waits for calls.
            to_wake = rouse(&p->lane_table[0]);
        }
        wake(to_wake);
    }
}

void count_down(pool* p, call* c, ddiffint n, int fault)
{
    if (fault)
        c->fault.store(1, std::memory_order_relaxed);
    if (c->dependencies.fetch_sub(n, std::memory_order_acq_rel) != n)
        return;
    if (c->started.load(std::memory_order_acquire))
        finish(p, c);
    else
        make_ready(p, c);
}

// Runs call c on lane l's thread; what it posts joins lane l.
void run(pool* p, lane* l, call* c)
{
    c->started.store(true, std::memory_order_relaxed);
    c->dependencies.fetch_add(1, std::memory_order_release);
    lane* outer = current_lane;
    current_lane = l;
    int ok = c->function(c->context, c->index, reinterpret_cast<dCallReleaseeID>(c));
    count_down(p, c, 1, ok == 0);
    current_lane = outer;
}

// A ready call for lane l's thread from its inbox, else one of no lane;
// under the lock. Taking one of no lane while more are left wakes another
// thread for them (*to_wake, to be woken after the lock is let go).
call* next_call(pool* p, lane* l, lane** to_wake)
{
    call* c = l->inbox.pop();
    if (!c) {
        c = p->unassigned.pop();
        if (c && p->unassigned.head)
            *to_wake = sleeper(p);
    }
    if (c)
        p->queued.fetch_sub(1, std::memory_order_relaxed);
    return c;
}

// Spins a while for a call to be queued or the wait to end, before the
// stepping thread goes to sleep.
void spin(pool* p, const call_wait* w)
{
    for (int i = 0; i < spin_rounds; i++) {
        if (p->queued.load(std::memory_order_relaxed) > 0 || (w && w->done.load(std::memory_order_relaxed)))
            return;
        __builtin_ia32_pause();
    }
}

// Runs one call lane l's thread may take: its own ready ones first, then
// those of its inbox and of no lane. With `spin_for`, the thread spins a
// while (for that wait's end or a queued call) before looking past its own.
// 0 when there was none: `hold` (unlocked on the way in) then holds the
// pool's lock.
bool run_one(pool* p, lane* l, const call_wait* spin_for, std::unique_lock<std::mutex>* hold)
{
    if (call* c = l->ready.pop()) {
        run(p, l, c);
        return true;
    }
    if (spin_for)
        spin(p, spin_for);
    hold->lock();
    if (spin_for && spin_for->done.load(std::memory_order_acquire))
        return false;
    lane* to_wake = nullptr;
    call* c = next_call(p, l, &to_wake);
    if (!c)
        return false;
    hold->unlock();
    wake(to_wake);
    run(p, l, c);
    return true;
}

void worker(pool* p, lane* l)
{
    dAllocateODEDataForThread(dAllocateMaskAll);
    for (;;) {
        std::unique_lock<std::mutex> hold(p->lock, std::defer_lock);
        if (run_one(p, l, nullptr, &hold))
            continue;
        if (p->stopping)
            break;
        l->sleeping = true;
        l->wake.wait(hold);
        l->sleeping = false;
    }
    dCleanupODEAllDataForThread();
}

void start_workers(pool* p)
{
    p->stopping = false;
    for (int i = 1; i < p->lanes; i++)
        p->lane_table[i].thread = std::thread(worker, p, &p->lane_table[i]);
    p->running = true;
}

void stop_workers(pool* p)
{
    if (!p->running)
        return;
    {
        std::lock_guard<std::mutex> hold(p->lock);
        p->stopping = true;
        for (int i = 1; i < p->lanes; i++)
            p->lane_table[i].wake.notify_one();
    }
    for (int i = 1; i < p->lanes; i++)
        p->lane_table[i].thread.join();
    p->running = false;
}

// ---------------------------------------------------------------------------
// The functions ODE calls
// ---------------------------------------------------------------------------

dMutexGroupID alloc_mutex_group(dThreadingImplementationID impl, dmutexindex_t count, const char* const*)
{
    std::mutex* group = new (std::nothrow) std::mutex[count ? count : 1];
    if (group)
        pool_of(impl)->ode_objects++;
    return reinterpret_cast<dMutexGroupID>(group);
}

// The world let go of what it took from us: it is being destroyed, or given
// another implementation. The workers stop until a world takes us again.
void ode_object_freed(pool* p)
{
    if (--p->ode_objects > 0)
        return;
    stop_workers(p);
    p->world = nullptr;
}

void free_mutex_group(dThreadingImplementationID impl, dMutexGroupID group)
{
    delete[] reinterpret_cast<std::mutex*>(group);
    ode_object_freed(pool_of(impl));
}

void lock_group_mutex(dThreadingImplementationID, dMutexGroupID group, dmutexindex_t index)
{
    reinterpret_cast<std::mutex*>(group)[index].lock();
}

void unlock_group_mutex(dThreadingImplementationID, dMutexGroupID group, dmutexindex_t index)
{
    reinterpret_cast<std::mutex*>(group)[index].unlock();
}

dCallWaitID alloc_call_wait(dThreadingImplementationID impl)
{
    call_wait* w = new (std::nothrow) call_wait;
    if (w)
        pool_of(impl)->ode_objects++;
    return reinterpret_cast<dCallWaitID>(w);
}

void reset_call_wait(dThreadingImplementationID, dCallWaitID wait)
{
    reinterpret_cast<call_wait*>(wait)->done.store(0, std::memory_order_relaxed);
}

void free_call_wait(dThreadingImplementationID impl, dCallWaitID wait)
{
    delete reinterpret_cast<call_wait*>(wait);
    ode_object_freed(pool_of(impl));
}

void post_call(dThreadingImplementationID impl, int* out_summary_fault, dCallReleaseeID* out_post_releasee,
    ddependencycount_t dependencies_count, dCallReleaseeID dependent_releasee, dCallWaitID call_wait_id,
    dThreadedCallFunction* call_func, void* call_context, dcallindex_t instance_index, const char*)
{
    pool* p = pool_of(impl);
    lane* here = current_lane && current_lane->owner == p ? current_lane : nullptr;
    // Outside every call only the stepping thread posts.
    call* c = take_record(p, here ? here : &p->lane_table[0]);
    c->function = call_func;
    c->context = call_context;
    c->index = instance_index;
    c->releasee = reinterpret_cast<call*>(dependent_releasee);
    c->wait = reinterpret_cast<call_wait*>(call_wait_id);
    c->summary_fault = out_summary_fault;
    c->runs_on = here;
    c->fault.store(0, std::memory_order_relaxed);
    c->started.store(false, std::memory_order_relaxed);
    c->dependencies.store(ddiffint(dependencies_count), std::memory_order_relaxed);
    if (out_post_releasee)
        *out_post_releasee = reinterpret_cast<dCallReleaseeID>(c);
    if (dependencies_count == 0)
        make_ready(p, c);
}

void alter_call_dependencies_count(dThreadingImplementationID impl, dCallReleaseeID target,
    ddependencychange_t change)
{
    call* c = reinterpret_cast<call*>(target);
    if (change >= 0)
        c->dependencies.fetch_add(change, std::memory_order_relaxed);
    else
        count_down(pool_of(impl), c, -change, 0);
}

// The stepping thread waits by running calls: its own lane's, then any
// thread's unassigned ones; it sleeps only when there are none.
void wait_call(dThreadingImplementationID impl, int* out_wait_status, dCallWaitID wait_id,
    const dThreadedWaitTime* timeout, const char*)
{
    pool* p = pool_of(impl);
    call_wait* w = reinterpret_cast<call_wait*>(wait_id);
    lane* l = &p->lane_table[0];
    auto deadline = std::chrono::steady_clock::time_point::max();
    if (timeout)
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout->wait_sec) +
            std::chrono::nanoseconds(timeout->wait_nsec);
    int status = 1;
    for (;;) {
        if (w->done.load(std::memory_order_acquire))
            break;
        std::unique_lock<std::mutex> hold(p->lock, std::defer_lock);
        if (run_one(p, l, w, &hold))
            continue;
        if (w->done.load(std::memory_order_acquire))
            break;
        if (timeout && std::chrono::steady_clock::now() >= deadline) {
            status = 0;
            break;
        }
        l->sleeping = true;
        if (timeout)
            l->wake.wait_until(hold, deadline);
        else
            l->wake.wait(hold);
        l->sleeping = false;
    }
    if (out_wait_status)
        *out_wait_status = status;
}

unsigned retrieve_thread_count(dThreadingImplementationID impl)
{
    return unsigned(pool_of(impl)->lanes);
}

// Called before every step's calls are posted: the workers are started
// and every lane can hold as many calls as ODE may have going at once.
int preallocate_resources_for_calls(dThreadingImplementationID impl, ddependencycount_t estimate)
{
    pool* p = pool_of(impl);
    if (!p->running)
        start_workers(p);
    size_t wanted = size_t(estimate) + 8;
    for (int i = 0; i < p->lanes; i++) {
        lane* l = &p->lane_table[i];
        if (l->capacity < wanted)
            add_records(p, l, wanted - l->capacity);
    }
    return 1;
}

pool* pool_create(int lanes)
{
    pool* p = new pool;
    p->lanes = lanes;
    for (int i = 0; i < lane_limit; i++) {
        p->lane_table[i].owner = p;
        p->lane_table[i].index = i;
    }
    dThreadingFunctionsInfo& f = p->functions;
    f.struct_size = sizeof f;
    f.alloc_mutex_group = alloc_mutex_group;
    f.free_mutex_group = free_mutex_group;
    f.lock_group_mutex = lock_group_mutex;
    f.unlock_group_mutex = unlock_group_mutex;
    f.alloc_call_wait = alloc_call_wait;
    f.reset_call_wait = reset_call_wait;
    f.free_call_wait = free_call_wait;
    f.post_call = post_call;
    f.alter_call_dependencies_count = alter_call_dependencies_count;
    f.wait_call = wait_call;
    f.retrieve_thread_count = retrieve_thread_count;
    f.preallocate_resources_for_calls = preallocate_resources_for_calls;
    return p;
}

// Only a pool no world holds (its workers stopped) is freed.
void pool_free(pool* p)
{
    stop_workers(p);
    for (call* block : p->blocks)
        delete[] block;
    delete p;
}

// The threads the world step uses when physics_threads does not say: the
// environment's, else min(4, cores - 1). Taken once (counting the cores
// reads a file).
int default_threads()
{
    const char* text = getenv("BRAKMOOR_PHYSICS_THREADS");
    if (text && *text)
        return atoi(text);
    return std::min(4, int(std::thread::hardware_concurrency()) - 1);
}

// The threads the world step uses, the calling thread included.
int wanted_threads()
{
    static const int fallback = default_threads();
    int n = physics_threads >= 0 ? physics_threads : fallback;
    return std::clamp(n, 0, lane_limit);
}

// Gives the pool's world back its plain step: no implementation, no island
// limit. ODE frees what it took from the pool on the way (which stops the
// workers and clears the pool's world); a world that took nothing is let go
// here.
void detach(pool* p)
{
    dWorldID world = p->world;
    if (!world)
        return;
    dWorldSetStepThreadingImplementation(world, nullptr, nullptr);
    dWorldSetStepIslandsProcessingMaxThreadCount(world, 0);
    stop_workers(p);
    p->world = nullptr;
}

// Lets the world go and frees the pool.
void pool_release()
{
    if (!the_pool)
        return;
    detach(the_pool);
    pool_free(the_pool);
    the_pool = nullptr;
}

// The step's working memory, reserved for the field before the race needs
// it: ODE grows its arena whenever a step needs more than any step before
// (a pile of bikes bigger than any so far), and that growth is a heap
// allocation in the middle of a race. Reserving room for the field, and
// twice what a growth finds needed, keeps a race under way from asking. A
// bunched field's island needs some 12 KiB a bike; twice that is reserved.
constexpr unsigned step_memory_least = 512u << 10;
constexpr unsigned step_memory_per_bike = 24u << 10;
constexpr float step_memory_growth = 2.0f;

dWorldID reserved_world = nullptr;
int reserved_bikes = -1;

void reserve_step_memory(dWorldID world, int bikes)
{
    if (world == reserved_world && bikes <= reserved_bikes)
        return;
    dWorldStepReserveInfo policy;
    policy.struct_size = sizeof policy;
    policy.reserve_factor = step_memory_growth;
    policy.reserve_minimum = step_memory_least + unsigned(bikes > 0 ? bikes : 0) * step_memory_per_bike;
    dWorldSetStepMemoryReservationPolicy(world, &policy);
    reserved_world = world;
    reserved_bikes = bikes;
}

// ---------------------------------------------------------------------------
// Shares of the race's own work
// ---------------------------------------------------------------------------

static_assert(physics_lane_limit == lane_limit, "a lane of the share is a lane of the pool");

// What the calls of one share run: items handed out one at a time, to
// whichever thread asks next.
struct share {
    void (*task)(void* context, int lane, int item) = nullptr;
    void* context = nullptr;
    int items = 0;
    std::atomic<int> next{0};
};

int share_call(void* context, dcallindex_t, dCallReleaseeID)
{
    share* s = static_cast<share*>(context);
    int lane = current_lane ? current_lane->index : 0;
    for (int k; (k = s->next.fetch_add(1, std::memory_order_relaxed)) < s->items;)
        s->task(s->context, lane, k);
    return 1;
}

int share_end(void*, dcallindex_t, dCallReleaseeID)
{
    return 1;
}

} // namespace

int world_threads_lanes(dWorldID world)
{
    pool* p = the_pool;
    if (!p || p->world != world || !p->running || p->lanes <= 1)
        return 0;
    return p->lanes;
}

int world_threads_share(dWorldID world, int items, void (*task)(void* context, int lane, int item), void* context)
{
    if (items <= 0 || world_threads_lanes(world) == 0)
        return 0;
    pool* p = the_pool;
    dThreadingImplementationID impl = impl_of(p);
    // One call a thread and the one that ends the share, all from the
    // stepping thread's store; none of the step's calls are out now.
    lane* own = &p->lane_table[0];
    size_t wanted = size_t(p->lanes) + 8;
    if (own->capacity < wanted)
        add_records(p, own, wanted - own->capacity);
    static share s;
    s.task = task;
    s.context = context;
    s.items = items;
    s.next.store(0, std::memory_order_relaxed);
    reset_call_wait(impl, reinterpret_cast<dCallWaitID>(&p->share_done));
    dCallReleaseeID end = nullptr;
    post_call(impl, nullptr, &end, ddependencycount_t(p->lanes), nullptr, reinterpret_cast<dCallWaitID>(&p->share_done),
        share_end, nullptr, 0, "share end");
    for (int i = 0; i < p->lanes; i++)
        post_call(impl, nullptr, nullptr, 0, end, nullptr, share_call, &s, dcallindex_t(i), "share");
    wait_call(impl, nullptr, reinterpret_cast<dCallWaitID>(&p->share_done), nullptr, "share");
    return p->lanes;
}

int world_step_threads()
{
    int n = wanted_threads();
    return n > 1 ? n : 1;
}

void world_step(dWorldID world, dReal step, int bikes)
{
    reserve_step_memory(world, bikes);
    int threads = bikes < threaded_field_least ? 1 : wanted_threads();
    if (threads <= 1) {
        if (the_pool && the_pool->world == world)
            pool_release();
        dWorldStep(world, step);
        return;
    }
    // A world holds the pool while its island limit is the pool's thread
    // count: a new world (even one made where a destroyed one was) starts
    // with no limit.
    bool held = the_pool && the_pool->world == world &&
        dWorldGetStepIslandsProcessingMaxThreadCount(world) == unsigned(the_pool->lanes);
    if (!held) {
        if (!the_pool || the_pool->lanes != threads || the_pool->world) {
            pool_release();
            the_pool = pool_create(threads);
        }
        the_pool->world = world;
        dWorldSetStepThreadingImplementation(world, &the_pool->functions, impl_of(the_pool));
        dWorldSetStepIslandsProcessingMaxThreadCount(world, unsigned(threads));
    }
    dWorldStep(world, step);
    // A world with nothing to step takes nothing from the pool, and so
    // could not tell it when it is destroyed: it lets the pool go at once.
    if (the_pool->ode_objects == 0)
        detach(the_pool);
}

void world_threads_stop()
{
    pool_release();
    reserved_world = nullptr;
    reserved_bikes = -1;
}
