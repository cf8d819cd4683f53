// The audio thread never allocates, frees or locks. This executable replaces
// operator new/delete, interposes the C allocator and the pthread locking calls,
// and counts every call made on the thread that runs a block while the block
// runs. Calls on other threads, and outside the window, are not counted.

#include "plugin/DruvinaProcessor.h"
#include "parametres/Parametres.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

// glibc's own allocator entry points, free included, which the replacements below pass requests on
// to.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
// Indices into compteurs, with nbGenres as the array size.
enum Genre
{
    allocation,
    liberation,
    verrou,
    nbGenres
};

// Thread-local, so only the watched thread counts; plain ints, so counting
// itself never allocates.
thread_local bool surveille = false;
// Zero on each thread at start. Fenetre clears them again before each measurement.
thread_local int compteurs[nbGenres] {};

void compter (Genre g) noexcept
{
    if (surveille)
        ++compteurs[g];
}

// A measuring window: construction clears the counts and starts watching the current thread,
// destruction stops. operator[] reads the counts while the window is still open.
struct Fenetre
{
    Fenetre() noexcept
    {
        for (int& c : compteurs)
            c = 0;
        surveille = true;
    }
    ~Fenetre() { surveille = false; }
    int operator[] (Genre g) const noexcept { return compteurs[g]; }
};

// Finds the next definition of nom after this executable (RTLD_NEXT), that is, the real locking
// function this file hides. Returns null if there is none.
template <typename Fonction>
Fonction suivante (const char* nom) noexcept
{
    return reinterpret_cast<Fonction> (dlsym (RTLD_NEXT, nom));
}
} // namespace

//==============================================================================
// The C allocator, passed on to glibc's own entry points.
extern "C"
{
    void* malloc (size_t n) noexcept
    {
        compter (allocation);
        return __libc_malloc (n);
    }

    void* calloc (size_t n, size_t taille) noexcept
    {
        compter (allocation);
        return __libc_calloc (n, taille);
    }

    void* realloc (void* p, size_t n) noexcept
    {
        compter (allocation);
        return __libc_realloc (p, n);
    }

    void* memalign (size_t alignement, size_t n) noexcept
    {
        compter (allocation);
        return __libc_memalign (alignement, n);
    }

    void* aligned_alloc (size_t alignement, size_t n) noexcept
    {
        compter (allocation);
        return __libc_memalign (alignement, n);
    }

    int posix_memalign (void** resultat, size_t alignement, size_t n) noexcept
    {
        compter (allocation);
        *resultat = __libc_memalign (alignement, n);
        return *resultat != nullptr ? 0 : ENOMEM;
    }

    // free(nullptr) does nothing, so it is not counted, as in operator delete.
    void free (void* p) noexcept
    {
        if (p != nullptr)
            compter (liberation);
        __libc_free (p);
    }

    // Locks and waits: counted, then passed on to the real functions.
    int pthread_mutex_lock (pthread_mutex_t* m) noexcept
    {
        // Counted before anything else. The real function is looked up on the first call and kept
        // in a static atomic; two threads that race here both store the same address. Unlocking is
        // not counted, only taking a lock.
        compter (verrou);
        static std::atomic<int (*) (pthread_mutex_t*)> vraie { nullptr };
        if (vraie.load() == nullptr)
            vraie = suivante<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
        return vraie.load() (m);
    }

    int pthread_mutex_trylock (pthread_mutex_t* m) noexcept
    {
        compter (verrou);
        static std::atomic<int (*) (pthread_mutex_t*)> vraie { nullptr };
        if (vraie.load() == nullptr)
            vraie = suivante<int (*) (pthread_mutex_t*)> ("pthread_mutex_trylock");
        return vraie.load() (m);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* v) noexcept
    {
        compter (verrou);
        static std::atomic<int (*) (pthread_rwlock_t*)> vraie { nullptr };
        if (vraie.load() == nullptr)
            vraie = suivante<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
        return vraie.load() (v);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* v) noexcept
    {
        compter (verrou);
        static std::atomic<int (*) (pthread_rwlock_t*)> vraie { nullptr };
        if (vraie.load() == nullptr)
            vraie = suivante<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
        return vraie.load() (v);
    }
}

//==============================================================================
// Every form of operator new and delete.
void* operator new (size_t n)
{
    // A size of 0 is asked for as 1 so that a distinct non-null pointer comes back. The throwing
    // form reports failure with bad_alloc, never with null.
    compter (allocation);
    if (void* p = __libc_malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
// The array forms forward to the scalar forms, so one new[] counts once, not twice.
void* operator new[] (size_t n) { return operator new (n); }
void* operator new (size_t n, const std::nothrow_t&) noexcept
{
    compter (allocation);
    return __libc_malloc (n == 0 ? 1 : n);
}
void* operator new[] (size_t n, const std::nothrow_t& t) noexcept { return operator new (n, t); }
void* operator new (size_t n, std::align_val_t a)
{
    compter (allocation);
    if (void* p = __libc_memalign ((size_t) a, n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (size_t n, std::align_val_t a) { return operator new (n, a); }
void* operator new (size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    compter (allocation);
    return __libc_memalign ((size_t) a, n == 0 ? 1 : n);
}
void* operator new[] (size_t n, std::align_val_t a, const std::nothrow_t& t) noexcept { return operator new (n, a, t); }

// Every delete form below ends here. Memory from __libc_memalign is also released with
// __libc_free.
void operator delete (void* p) noexcept
{
    if (p != nullptr)
        compter (liberation);
    __libc_free (p);
}
void operator delete[] (void* p) noexcept { operator delete (p); }
void operator delete (void* p, size_t) noexcept { operator delete (p); }
void operator delete[] (void* p, size_t) noexcept { operator delete (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { operator delete (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { operator delete (p); }
void operator delete (void* p, std::align_val_t) noexcept { operator delete (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { operator delete (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { operator delete (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { operator delete (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { operator delete (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { operator delete (p); }

//==============================================================================
namespace
{
void* volatile puits = nullptr; // keeps the deliberate allocations from being optimised away

// JUCE is started once for the whole suite and stopped after its last test.
struct TempsReel : ::testing::Test
{
    static void SetUpTestSuite() { juce_ = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    static void TearDownTestSuite() { juce_.reset(); }
    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce_;
};
} // namespace

// The counters do see what they must catch, and only on the watched thread.
TEST_F (TempsReel, LesCompteursVoientLesFautes)
{
    {
        // One new and one delete: exactly one of each.
        Fenetre f;
        puits = ::operator new (16);
        ::operator delete (puits);
        EXPECT_EQ (f[allocation], 1);
        EXPECT_EQ (f[liberation], 1);
    }
    {
        // new[], malloc, realloc and calloc make four allocations; delete[] and the two frees make
        // three releases.
        Fenetre f;
        puits = new float[8];
        delete[] static_cast<float*> (puits);
        puits = std::malloc (8);
        puits = std::realloc (puits, 64);
        std::free (puits);
        puits = std::calloc (4, 4);
        std::free (puits);
        EXPECT_EQ (f[allocation], 4);
        EXPECT_EQ (f[liberation], 3);
    }
    {
        // Both locks are built before the window opens, so their construction is not counted.
        std::mutex m;
        juce::CriticalSection section;
        Fenetre f;
        // Only lock and trylock are counted. The mutex's lock gives one and entering the
        // CriticalSection gives the second, hence 2; the unlocks add nothing.
        m.lock();
        m.unlock();
        {
            const juce::ScopedLock l (section);
        }
        EXPECT_EQ (f[verrou], 2);
    }
    {
        // Starting and joining a thread may allocate on this thread, at most twice. The other
        // thread's own mallocs are not counted.
        Fenetre f;
        std::thread ([] {
            puits = std::malloc (32);
            std::free (puits);
        }).join();
        const int avant = f[allocation];
        EXPECT_LE (avant, 2); // the thread's own start-up, on this thread
        std::thread autre ([] {
            for (int i = 0; i < 100; ++i)
            {
                puits = std::malloc (32);
                std::free (puits);
            }
        });
        autre.join();
        // The second thread's 100 mallocs must not show up here: only its start-up on this thread
        // may, which stays within 2 * avant + 2.
        EXPECT_LE (f[allocation], 2 * avant + 2);
    }
    // A block with an allocation in it is caught.
    {
        // AudioBuffer allocates its storage in its constructor, so one allocation at least.
        Fenetre f;
        juce::AudioBuffer<float> b (2, 64);
        EXPECT_GE (f[allocation], 1);
    }
}

// processBlock and processBlockBypassed, mono and stereo, from 1 to 4096 samples
// a block, with settings that glide, the clipper working and the focus moving.
TEST_F (TempsReel, UnBlocNAlloueNiNeVerrouille)
{
    namespace ids = bremoni::parametres;
    // Sizes either side of powers of two (1023, 1024, 1025) and odd sizes such as 441 and 3000,
    // all within the 4096 prepared below.
    const int tailles[] = { 1, 2, 3, 17, 32, 64, 128, 441, 512, 1000, 1023, 1024, 1025, 2048, 3000, 4096 };

    for (int canaux : { 1, 2 })
    {
        DruvinaProcessor p;
        p.setPlayConfigDetails (canaux, canaux, 48000, 4096);
        p.prepareToPlay (48000, 4096);
        juce::MidiBuffer midi;
        // Converts a plain value to the parameter's 0 to 1 range and notifies the host. This runs
        // before the window opens.
        auto regler = [&] (const char* id, float v) {
            auto* parametre = p.parametres().getParameter (id);
            parametre->setValueNotifyingHost (parametre->convertTo0to1 (v));
        };

        int bloc = 0;
        for (int taille : tailles)
            for (bool contourne : { false, true, false })
            {
                // The buffer is allocated before the window opens, so only the block itself is
                // measured.
                juce::AudioBuffer<float> tampon (canaux, taille);
                for (int c = 0; c < canaux; ++c)
                    for (int i = 0; i < taille; ++i)
                        tampon.setSample (c, i, (float) (1.5 * std::sin (0.01 * (i + 7 * bloc)) * std::exp (-0.002 * i)));
                // The settings move with the block count: attaque is (bloc * 37) % 201 - 100, so
                // bloc 3 gives 111 - 100 = 11. sustain also stays within -100 to 100, vitesse
                // within 0 to 100, focus 0 to 2, sortie -18 to 18, mix 0 to 100, clip 0 or 1.
                regler (ids::attaque, (float) ((bloc * 37) % 201 - 100));
                regler (ids::sustain, (float) ((bloc * 53) % 201 - 100));
                regler (ids::vitesse, (float) ((bloc * 29) % 101));
                regler (ids::focus, (float) (bloc % 3));
                regler (ids::sortie, (float) ((bloc * 7) % 37 - 18));
                regler (ids::mix, (float) ((bloc * 13) % 101));
                regler (ids::clip, (float) (bloc % 2));
                ++bloc;

                Fenetre f;
                if (contourne)
                    p.processBlockBypassed (tampon, midi);
                else
                    p.processBlock (tampon, midi);
                // The counts are read and watching stops before the EXPECTs, so that gtest
                // building a failure message is not counted. The window's destructor then clears
                // the flag again.
                const int allocations = f[allocation], liberations = f[liberation], verrous = f[verrou];
                surveille = false;
                EXPECT_EQ (allocations, 0) << canaux << " ch, " << taille << " samples, bypassed " << contourne;
                EXPECT_EQ (liberations, 0) << canaux << " ch, " << taille << " samples, bypassed " << contourne;
                EXPECT_EQ (verrous, 0) << canaux << " ch, " << taille << " samples, bypassed " << contourne;
            }

        // The silence after the sound: the envelopes' fall, then settled silence.
        bool chute = false, repos = false;
        // At most 2000 silent blocks of 512 samples, about 21 s at 48 kHz, stopping at the first
        // block at rest.
        for (int k = 0; k < 2000 && ! repos; ++k)
        {
            juce::AudioBuffer<float> silence (canaux, 512);
            silence.clear();
            Fenetre f;
            p.processBlock (silence, midi);
            const int allocations = f[allocation], liberations = f[liberation], verrous = f[verrou];
            surveille = false;
            // An ASSERT, so the loop stops at the first fault instead of reporting 2000 of them.
            ASSERT_EQ (allocations + liberations + verrous, 0) << canaux << " ch, silent block " << k;
            // chute records at least one block that is silent but not yet at rest, so the fall is
            // seen before the rest.
            chute = chute || (p.moteur().dernierBlocSilencieux() && ! p.moteur().dernierBlocAuRepos());
            repos = p.moteur().dernierBlocAuRepos();
        }
        EXPECT_TRUE (chute && repos) << canaux << " ch";
    }
}

// With Auto listening, the capture records every block of sound on the audio
// thread, mono into a stereo capture too, until it is full: still nothing
// allocated, nothing locked.
TEST_F (TempsReel, LaCaptureDAutoNAlloueNiNeVerrouille)
{
    DruvinaProcessor p;
    p.setPlayConfigDetails (2, 2, 48000, 4096);
    p.prepareToPlay (48000, 4096);
    // basculer starts listening, and the ASSERT confirms the state is Ecoute before any block
    // runs.
    p.autoReglage().basculer (p.parametres());
    ASSERT_EQ (p.autoReglage().etat(), bremoni::autoreglage::Auto::Ecoute);

    juce::MidiBuffer midi;
    for (int bloc = 0; p.autoReglage().avancement() < 1.0f && bloc < 1000; ++bloc)
    {
        // Every third block is mono (blocks 0, 3, 6 and so on) while the processor is set up for
        // stereo.
        const int canaux = bloc % 3 == 0 ? 1 : 2;
        juce::AudioBuffer<float> tampon (canaux, 4096);
        for (int c = 0; c < canaux; ++c)
            for (int i = 0; i < 4096; ++i)
                tampon.setSample (c, i, (float) (0.5 * std::sin (0.01 * (i + 4096 * bloc))));

        Fenetre f;
        // Even blocks are processed and odd blocks bypassed, so both paths run while listening.
        if (bloc % 2 == 0)
            p.processBlock (tampon, midi);
        else
            p.processBlockBypassed (tampon, midi);
        const int allocations = f[allocation], verrous = f[verrou];
        surveille = false;
        EXPECT_EQ (allocations, 0) << "block " << bloc;
        EXPECT_EQ (verrous, 0) << "block " << bloc;
    }
    // The progress must reach 1 exactly, so the capture has filled before the cap of 1000 blocks.
    EXPECT_EQ (p.autoReglage().avancement(), 1.0f);
    p.autoReglage().basculer (p.parametres()); // stops the run
}

// The listening aids all on, then switched on and off from block to block
// (their fades), mono and stereo, from 1 to 4096 samples a block: the delayed
// dry input, the loudness measurement and the comparison gain take nothing.
TEST_F (TempsReel, LesAidesDEcouteNAllouentNiNeVerrouillent)
{
    const int tailles[] = { 1, 17, 64, 441, 512, 1023, 1024, 1025, 3000, 4096 };
    for (int canaux : { 1, 2 })
    {
        DruvinaProcessor p;
        p.setPlayConfigDetails (canaux, canaux, 48000, 4096);
        p.prepareToPlay (48000, 4096);
        auto* attaque = p.parametres().getParameter (bremoni::parametres::attaque);
        attaque->setValueNotifyingHost (attaque->convertTo0to1 (80.0f));
        // The comparison gain is measured from here on and checked at the end of the run.
        p.mesurerComparaison (true);
        juce::MidiBuffer midi;

        int bloc = 0;
        for (int tour = 0; tour < 3; ++tour)
            for (int taille : tailles)
            {
                // All on in the first round, then each in turn on and off.
                p.ecouterDifference (tour == 0 || bloc % 2 == 0);
                // After the first round, the difference is on every second block and the
                // comparison on every third, so their fades start and end on different blocks. For
                // example, bloc 10 has the difference on and the comparison off.
                p.ecouterComparaison (tour == 0 || bloc % 3 == 0);
                juce::AudioBuffer<float> tampon (canaux, taille);
                for (int c = 0; c < canaux; ++c)
                    for (int i = 0; i < taille; ++i)
                        tampon.setSample (c, i, (float) (0.8 * std::sin (0.01 * (i + 7 * bloc)) * std::exp (-0.001 * i)));
                ++bloc;

                Fenetre f;
                p.processBlock (tampon, midi);
                const int allocations = f[allocation], liberations = f[liberation], verrous = f[verrou];
                surveille = false;
                // Allocations, releases and locks must add up to zero.
                EXPECT_EQ (allocations + liberations + verrous, 0) << canaux << " ch, " << taille << " samples, round " << tour;
            }
        // A gain of zero would mean the measurement never ran during these blocks.
        EXPECT_NE (p.gainComparaisonDb(), 0.0f) << "the comparison's gain was measured";
        p.mesurerComparaison (false);
    }
}
