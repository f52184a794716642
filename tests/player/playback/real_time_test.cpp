// While a playlist plays, the code inside the render callback allocates nothing, takes no
// lock and touches no file. The allocator, the mutex calls and the file calls of this program
// are interposed and count the calls made from inside the callback only (not from the rest of
// the device thread, which writes the capture); a leaky callback shows that the count works.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>

#include "player/playback/play_marks.h"
#include "player/playback/playback_state.h"
#include "player/playback/render.h"
#include "player/playback/transport.h"
#include "player/shell/procedure_registry.h"
#include "tests/player/playback/session.h"

namespace {

// Thread-local, so an allocation or lock on another thread while the callback runs is not charged
// to it. It starts from a constant, so malloc can read it before other globals are set up.
thread_local bool InsideCallback = false;
std::atomic<int> Allocations{0};
std::atomic<int> Locks{0};
std::atomic<int> FileCalls{0};

// Must not allocate, lock or do file work itself, or it would end up in the calls it counts.
// Relaxed order is enough, as the totals are compared after playback has ended.
void Count(std::atomic<int>& counter) {
    if (InsideCallback) counter.fetch_add(1, std::memory_order_relaxed);
}

// Finds the next definition of name after this program's own, which is the system library's. A
// call by plain name would come straight back to the replacement and recurse.
template <typename F> F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Has AsioProc's signature, so it can be registered in its place. The flag covers just the inner
// call, and the result is handed back unchanged.
uint32_t CountedAsioProc(int32_t input, int32_t channel, void* block, uint32_t length, void* user) {
    InsideCallback = true;
    const uint32_t written = AsioProc(input, channel, block, length, user);
    InsideCallback = false;
    return written;
}

// The positive control: what a careless callback would do, once per call.
uint32_t LeakyAsioProc(int32_t input, int32_t channel, void* block, uint32_t length, void* user) {
    // Raised before the deliberate calls below, or the control would count nothing of them.
    InsideCallback = true;
    delete new int(1);
    static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&mutex);
    pthread_mutex_unlock(&mutex);
    if (FILE* file = std::fopen("/dev/null", "r")) std::fclose(file);
    const uint32_t written = AsioProc(input, channel, block, length, user);
    InsideCallback = false;
    return written;
}

} // namespace

extern "C" {
// The C library's own names for its allocator. The replacements call these and not Next, because
// dlsym may itself allocate and would then re-enter malloc before the lookup is done.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);

// C linkage and the exact standard name let calls from shared libraries land here as well as those
// of the program itself.
void* malloc(size_t size) {
    Count(Allocations);
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    Count(Allocations);
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
    Count(Allocations);
    return __libc_realloc(p, size);
}
void free(void* p) {
    // Freeing null does no work, so it is not counted; a real free is charged to Allocations like
    // a malloc.
    if (p != nullptr) Count(Allocations);
    __libc_free(p);
}
void* aligned_alloc(size_t alignment, size_t size) {
    Count(Allocations);
    // All the replacements draw on the same allocator, so memory from here can be released by
    // __libc_free.
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    Count(Allocations);
    *out = __libc_memalign(alignment, size);
    return *out != nullptr ? 0 : 12;
}

// The count comes first, then the call is passed on with its result untouched. The static pointer
// is looked up on the first call and reused after that.
int pthread_mutex_lock(pthread_mutex_t* m) {
    Count(Locks);
    static auto next = Next<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
    return next(m);
}
// Counted even when the lock is not obtained: the attempt is already a lock call inside the
// callback.
int pthread_mutex_trylock(pthread_mutex_t* m) {
    Count(Locks);
    static auto next = Next<int (*)(pthread_mutex_t*)>("pthread_mutex_trylock");
    return next(m);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
    Count(Locks);
    static auto next = Next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_rdlock");
    return next(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
    Count(Locks);
    static auto next = Next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_wrlock");
    return next(l);
}

int open(const char* path, int flags, ...) {
    Count(FileCalls);
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_t(va_arg(args, int));
    va_end(args);
    static auto next = Next<int (*)(const char*, int, ...)>("open");
    return next(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
    Count(FileCalls);
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_t(va_arg(args, int));
    va_end(args);
    static auto next = Next<int (*)(int, const char*, int, ...)>("openat");
    return next(dir, path, flags, mode);
}
FILE* fopen(const char* path, const char* mode) {
    Count(FileCalls);
    static auto next = Next<FILE* (*)(const char*, const char*)>("fopen");
    return next(path, mode);
}
ssize_t read(int fd, void* buffer, size_t size) {
    Count(FileCalls);
    static auto next = Next<ssize_t (*)(int, void*, size_t)>("read");
    return next(fd, buffer, size);
}
ssize_t write(int fd, const void* buffer, size_t size) {
    Count(FileCalls);
    static auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
    return next(fd, buffer, size);
}
int close(int fd) {
    Count(FileCalls);
    static auto next = Next<int (*)(int)>("close");
    return next(fd);
}
} // extern "C"

namespace {

using namespace session;

class RealTime : public ::testing::Test {
  protected:
    void SetUp() override {
        SetUpPlayer();
        ClearPlaylist();
        // Two chunks, with bank switches and marks taken in both.
        WriteCounterWav(files_.File("a.wav"), ChunkLimit / 8 - 20000, 0);
        // The first file stops 20,000 frames short of ChunkLimit at 8 bytes a frame. These four
        // add 36,000, so the list runs 16,000 frames past the limit, and the crossing falls 2,000
        // frames into the third of them.
        for (int i = 0; i < 4; ++i)
            WriteCounterWav(files_.File(Named("b", i, ".wav")), 9000, 0);
        AddFile(files_.File("a.wav"));
        for (int i = 0; i < 4; ++i)
            AddFile(files_.File(Named("b", i, ".wav")));
        ASSERT_TRUE(UseDevice(
            device_, "virtual Timed\nblock 440\npacing speed 100\ncapture float c.raw\n", "Timed"));
        // The counters belong to the whole program, so what an earlier test counted has to be
        // cleared here.
        Allocations = Locks = FileCalls = 0;
    }
    void TearDown() override {
        // SetUpPlayer registers the procedures just once per program, so the wrapper a test put in
        // has to be replaced here, or later tests would play through it.
        RegisterPlaybackProcedures();
        EXPECT_TRUE(PlayerIdle());
    }
    Folder files_;
    Folder device_;
};

TEST_F(RealTime, CallbackAllocatesLocksAndTouchesFilesNever) {
    RegisterProcedure("AsioProc()", reinterpret_cast<RegisteredProcedure>(&CountedAsioProc));
    ASSERT_TRUE(PlayToEnd());
    // At least five marks, one for each track, show that the callback really ran through the list.
    // Without this, zero counts could come from a playback that hardly started.
    EXPECT_GT(TakenMarks.Count(), 4u);
    EXPECT_EQ(Allocations.load(), 0);
    EXPECT_EQ(Locks.load(), 0);
    EXPECT_EQ(FileCalls.load(), 0);
}

TEST_F(RealTime, TheCountSeesACarelessCallback) {
    RegisterProcedure("AsioProc()", reinterpret_cast<RegisteredProcedure>(&LeakyAsioProc));
    ASSERT_TRUE(PlayToEnd());
    // Tested as above zero and not as exact numbers, since the total depends on how often the
    // device calls back.
    EXPECT_GT(Allocations.load(), 0);
    EXPECT_GT(Locks.load(), 0);
    EXPECT_GT(FileCalls.load(), 0);
}

} // namespace
