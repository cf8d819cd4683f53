/* A raw LV2 host that breaks the format's rules, one case at a time: it loads the
 * built module with dlopen and calls its descriptor directly, the way a buggy host
 * would (ports never connected or connected to NULL, extension_data (NULL), an atom
 * sequence whose sizes lie, a store function that fails, a run longer than the
 * maximum block it announced).
 *
 * Each case runs in a child process of its own, so that a crash is reported against
 * the case that caused it and the others still run; the buffers a lying size points
 * past end on a page the child cannot read, so that reading past them crashes rather
 * than reading what happens to follow.
 *
 * The UI cases load the UI from the same library into a window of the host's on the X
 * display named by DISPLAY (they are skipped without one), with a host that keeps going
 * whatever the X server does: it counts X errors rather than exiting on them, and its
 * own connection's loss is only noted.
 *
 * Usage: hote_brut_lv2 <bundle directory>. Exit 0 when every case holds. */
#define _GNU_SOURCE
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>

#include <dlfcn.h>
#include <errno.h>
#include <math.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

/* JUCE's client numbers its ports this way: the audio inputs, the audio outputs, then
 * the sequence input and output, latency, free-wheeling and enabled, then one control
 * port per parameter (left unconnected here: the plug-in reads none then). */
enum
{
    entreeG,
    entreeD,
    sortieG,
    sortieD,
    sequenceEntree,
    sequenceSortie,
    portLatence
};

enum
{
    bloc = 512,
    blocMax = 1024,
    capaciteSequence = 4096
};

static const float temoin = 12345.0f; /* a value no processing writes */

/* ---- The C allocator, replaced here and exported to the module (see the link
 * options): an allocation on a thread that watches is counted, the way the audio
 * thread's calls to run() are watched. Without HOTE_COMPTE_ALLOCATIONS (under a
 * sanitizer, which brings its own allocator) nothing is counted. */
static __thread int surveille, allocations;

#ifdef HOTE_COMPTE_ALLOCATIONS
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);

static void compter (void)
{
    if (surveille)
        ++allocations;
}

void* malloc (size_t n)
{
    compter();
    return __libc_malloc (n);
}

void* calloc (size_t n, size_t taille)
{
    compter();
    return __libc_calloc (n, taille);
}

void* realloc (void* p, size_t n)
{
    compter();
    return __libc_realloc (p, n);
}

void* memalign (size_t alignement, size_t n)
{
    compter();
    return __libc_memalign (alignement, n);
}

void* aligned_alloc (size_t alignement, size_t n)
{
    compter();
    return __libc_memalign (alignement, n);
}

int posix_memalign (void** resultat, size_t alignement, size_t n)
{
    compter();
    *resultat = __libc_memalign (alignement, n);
    return *resultat != NULL ? 0 : ENOMEM;
}
#endif

/* ---- URID map: URIs numbered from 1 in the order they are asked for. */
static char* uris[256];
static uint32_t nbUris;

static LV2_URID associer (LV2_URID_Map_Handle h, const char* uri)
{
    (void) h;
    for (uint32_t i = 0; i < nbUris; ++i)
        if (strcmp (uris[i], uri) == 0)
            return i + 1;
    if (nbUris == sizeof uris / sizeof uris[0])
        return 0;
    uris[nbUris] = strdup (uri);
    return ++nbUris;
}

static LV2_URID_Map carte = { NULL, associer };

/* ---- The module and one instance with every feature the bundle asks for. */
static const LV2_Descriptor* descripteur;
static void* module;

static int charger (const char* dossier)
{
    char chemin[4096];
    snprintf (chemin, sizeof chemin, "%s/libDruvina.so", dossier);
    module = dlopen (chemin, RTLD_NOW | RTLD_LOCAL);
    if (module == NULL)
    {
        fprintf (stderr, "%s\n", dlerror());
        return 0;
    }
    const LV2_Descriptor* (*fonction) (uint32_t) = (const LV2_Descriptor* (*) (uint32_t)) dlsym (module, "lv2_descriptor");
    descripteur = fonction != NULL ? fonction (0) : NULL;
    return descripteur != NULL;
}

static LV2_Handle instancier (const char* dossier)
{
    static int32_t maxBloc = blocMax, capacite = capaciteSequence;
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, associer (NULL, LV2_BUF_SIZE__maxBlockLength), sizeof maxBloc, associer (NULL, LV2_ATOM__Int),
          &maxBloc },
        { LV2_OPTIONS_INSTANCE, 0, associer (NULL, LV2_BUF_SIZE__sequenceSize), sizeof capacite, associer (NULL, LV2_ATOM__Int),
          &capacite },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, NULL },
    };
    const LV2_Feature fCarte = { LV2_URID__map, &carte };
    const LV2_Feature fOptions = { LV2_OPTIONS__options, (void*) options };
    const LV2_Feature fBorne = { LV2_BUF_SIZE__boundedBlockLength, NULL };
    const LV2_Feature* features[] = { &fCarte, &fOptions, &fBorne, NULL };
    return descripteur->instantiate (descripteur, 48000.0, dossier, features);
}

/* ---- Buffers that end where the process's memory does: n bytes placed at the end
 * of a readable page, the next page unreadable. */
static void* auBordDuVide (size_t n)
{
    const size_t page = (size_t) sysconf (_SC_PAGESIZE);
    const size_t pages = (n + page - 1) / page;
    char* zone = mmap (NULL, (pages + 1) * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (zone == MAP_FAILED)
        return NULL;
    mprotect (zone + pages * page, page, PROT_NONE);
    return zone + pages * page - n;
}

static float* canal (float valeur)
{
    float* c = malloc ((bloc + 64) * sizeof (float));
    for (int i = 0; i < bloc + 64; ++i)
        c[i] = valeur;
    return c;
}

static int intact (const float* c, int debut, int fin)
{
    for (int i = debut; i < fin; ++i)
        if (c[i] != temoin)
            return 0;
    return 1;
}

static int fini (const float* c)
{
    for (int i = 0; i < bloc; ++i)
        if (! isfinite (c[i]))
            return 0;
    return 1;
}

static LV2_Handle nouvelleInstance (const char* dossier)
{
    LV2_Handle h = instancier (dossier);
    if (h != NULL && descripteur->activate != NULL)
        descripteur->activate (h);
    return h;
}

static float latence;

static void connecterAudio (LV2_Handle h, float* eg, float* ed, float* sg, float* sd)
{
    descripteur->connect_port (h, entreeG, eg);
    descripteur->connect_port (h, entreeD, ed);
    descripteur->connect_port (h, sortieG, sg);
    descripteur->connect_port (h, sortieD, sd);
    descripteur->connect_port (h, portLatence, &latence);
}

/* ---- The cases. Each returns 1 when it holds (a crash fails it in the parent). */
static const char* dossierBundle;
static const char* raison = "";

static int portsJamaisConnectes (void)
{
    LV2_Handle h = nouvelleInstance (dossierBundle);
    descripteur->run (h, bloc);
    descripteur->cleanup (h);
    return 1;
}

static int portsConnectesANull (void)
{
    LV2_Handle h = nouvelleInstance (dossierBundle);
    connecterAudio (h, NULL, NULL, NULL, NULL);
    descripteur->run (h, bloc);
    descripteur->cleanup (h);
    return 1;
}

/* Unconnected inputs read as silence: the outputs get the processed silence. */
static int entreesNonConnectees (void)
{
    LV2_Handle h = nouvelleInstance (dossierBundle);
    float *sg = canal (temoin), *sd = canal (temoin);
    connecterAudio (h, NULL, NULL, sg, sd);
    descripteur->run (h, bloc);
    descripteur->cleanup (h);
    raison = "outputs not written, not finite, or written past the block";
    return fini (sg) && fini (sd) && intact (sg, bloc, bloc + 64) && intact (sd, bloc, bloc + 64);
}

/* Unconnected outputs are not written; the connected one is, the inputs never are. */
static int uneSortieNonConnectee (void)
{
    LV2_Handle h = nouvelleInstance (dossierBundle);
    float *eg = canal (temoin), *ed = canal (temoin), *sg = canal (temoin);
    for (int i = 0; i < bloc; ++i)
        eg[i] = ed[i] = 0.25f * sinf ((float) i * 0.05f);
    connecterAudio (h, eg, ed, sg, NULL);
    descripteur->run (h, bloc);
    descripteur->cleanup (h);
    raison = "the connected output was not written, or something was written past the block";
    return fini (sg) && intact (sg, bloc, bloc + 64) && intact (eg, bloc, bloc + 64);
}

static int extensionDataNull (void)
{
    raison = "extension_data (NULL) did not answer NULL, or the state interface went missing";
    return descripteur->extension_data (NULL) == NULL && descripteur->extension_data (LV2_STATE__interface) != NULL;
}

/* ---- Atom sequences whose sizes lie. The input buffer is an atom header and
 * capaciteSequence bytes of body, the capacity the host announced (as hosts built on
 * lv2_evbuf count it), and ends at the edge of readable memory. */
enum
{
    tailleTampon = sizeof (LV2_Atom) + capaciteSequence
};

typedef void (*Forger) (LV2_Atom_Sequence* sequence);

static void evenement (LV2_Atom_Sequence* s, uint32_t offset, uint32_t type, uint32_t taille)
{
    LV2_Atom_Event* e = (LV2_Atom_Event*) ((char*) &s->body + offset);
    e->time.frames = 0;
    e->body.type = type;
    e->body.size = taille;
}

static void sequenceVide (LV2_Atom_Sequence* s)
{
    s->atom.type = associer (NULL, LV2_ATOM__Sequence);
    s->atom.size = sizeof (LV2_Atom_Sequence_Body);
    s->body.unit = 0;
    s->body.pad = 0;
}

static void tailleGeante (LV2_Atom_Sequence* s)
{
    sequenceVide (s);
    s->atom.size = 0xfffffff0u;
}

static void seizeOctetsDePlus (LV2_Atom_Sequence* s)
{
    /* Empty events all the way: the last one's header lies past the buffer. */
    sequenceVide (s);
    s->atom.size = capaciteSequence + 16;
}

static void evenementGeant (LV2_Atom_Sequence* s)
{
    sequenceVide (s);
    s->atom.size = 64;
    evenement (s, sizeof (LV2_Atom_Sequence_Body), associer (NULL, LV2_ATOM__Object), 0xfffffff0u);
}

static void evenementQuiDeborde (LV2_Atom_Sequence* s)
{
    /* The sequence fills the buffer; its last event, an object, claims the bytes after it. */
    sequenceVide (s);
    s->atom.size = capaciteSequence;
    evenement (s, capaciteSequence - sizeof (LV2_Atom_Event), associer (NULL, LV2_ATOM__Object), 64);
}

static void proprieteGeante (LV2_Atom_Sequence* s)
{
    /* A patch:Set whose one property claims 0xfffffff0 bytes of value. */
    sequenceVide (s);
    const uint32_t debut = sizeof (LV2_Atom_Sequence_Body);
    const uint32_t tailleObjet = sizeof (LV2_Atom_Object_Body) + sizeof (LV2_Atom_Property_Body);
    s->atom.size = debut + sizeof (LV2_Atom_Event) + tailleObjet;
    evenement (s, debut, associer (NULL, LV2_ATOM__Object), tailleObjet);
    LV2_Atom_Object_Body* objet = (LV2_Atom_Object_Body*) ((char*) &s->body + debut + sizeof (LV2_Atom_Event));
    objet->id = 0;
    objet->otype = associer (NULL, "http://lv2plug.in/ns/ext/patch#Set");
    LV2_Atom_Property_Body* propriete = (LV2_Atom_Property_Body*) (objet + 1);
    propriete->key = associer (NULL, "http://lv2plug.in/ns/ext/patch#value");
    propriete->context = 0;
    propriete->value.type = associer (NULL, LV2_ATOM__Float);
    propriete->value.size = 0xfffffff0u;
}

static void positionGeante (LV2_Atom_Sequence* s)
{
    /* A time:Position whose property list runs past the object. */
    proprieteGeante (s);
    LV2_Atom_Object_Body* objet = (LV2_Atom_Object_Body*) ((char*) &s->body + sizeof (LV2_Atom_Sequence_Body) + sizeof (LV2_Atom_Event));
    objet->otype = associer (NULL, "http://lv2plug.in/ns/ext/time#Position");
    ((LV2_Atom_Property_Body*) (objet + 1))->key = associer (NULL, "http://lv2plug.in/ns/ext/time#frame");
}

static int sequenceMenteuse (Forger forger)
{
    LV2_Handle h = nouvelleInstance (dossierBundle);
    float *eg = canal (0.0f), *ed = canal (0.0f), *sg = canal (temoin), *sd = canal (temoin);
    connecterAudio (h, eg, ed, sg, sd);

    LV2_Atom_Sequence* entree = auBordDuVide (tailleTampon);
    LV2_Atom_Sequence* sortie = auBordDuVide (tailleTampon);
    if (entree == NULL || sortie == NULL)
        return 0;
    memset (entree, 0, tailleTampon);
    forger (entree);
    sortie->atom.type = 0;
    sortie->atom.size = capaciteSequence;
    descripteur->connect_port (h, sequenceEntree, entree);
    descripteur->connect_port (h, sequenceSortie, sortie);

    descripteur->run (h, bloc);
    descripteur->cleanup (h);
    raison = "the block was not processed";
    return fini (sg) && fini (sd);
}

static int tailleSequenceGeante (void) { return sequenceMenteuse (tailleGeante); }
static int sequenceTropLongue (void) { return sequenceMenteuse (seizeOctetsDePlus); }
static int tailleEvenementGeante (void) { return sequenceMenteuse (evenementGeant); }
static int dernierEvenementDeborde (void) { return sequenceMenteuse (evenementQuiDeborde); }
static int tailleProprieteGeante (void) { return sequenceMenteuse (proprieteGeante); }
static int tailleProprietePositionGeante (void) { return sequenceMenteuse (positionGeante); }

/* ---- State. */
static int nbStores;

static LV2_State_Status storeEchoue (LV2_State_Handle h, uint32_t k, const void* v, size_t n, uint32_t t, uint32_t f)
{
    (void) h;
    (void) k;
    (void) v;
    (void) n;
    (void) t;
    (void) f;
    ++nbStores;
    return LV2_STATE_ERR_NO_SPACE;
}

static LV2_State_Status storeReussit (LV2_State_Handle h, uint32_t k, const void* v, size_t n, uint32_t t, uint32_t f)
{
    (void) h;
    (void) k;
    (void) v;
    (void) n;
    (void) t;
    (void) f;
    ++nbStores;
    return LV2_STATE_SUCCESS;
}

static LV2_State_Status sauver (LV2_State_Store_Function store)
{
    LV2_Handle h = nouvelleInstance (dossierBundle);
    const LV2_State_Interface* etat = descripteur->extension_data (LV2_STATE__interface);
    nbStores = 0;
    const LV2_State_Status s = etat->save (h, store, NULL, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, NULL);
    descripteur->cleanup (h);
    return s;
}

static int sauvegardeQuiEchoue (void)
{
    raison = "save reported success though every store failed";
    return sauver (storeEchoue) != LV2_STATE_SUCCESS && nbStores > 0;
}

static int sauvegardeQuiReussit (void)
{
    raison = "save failed though every store succeeded";
    return sauver (storeReussit) == LV2_STATE_SUCCESS && nbStores > 0;
}

static int sauvegardeSansStore (void)
{
    raison = "save reported success with no store function";
    return sauver (NULL) != LV2_STATE_SUCCESS;
}

static int restaurationSansRetrieve (void)
{
    LV2_Handle h = nouvelleInstance (dossierBundle);
    const LV2_State_Interface* etat = descripteur->extension_data (LV2_STATE__interface);
    const LV2_State_Status s = etat->restore (h, NULL, NULL, 0, NULL);
    descripteur->cleanup (h);
    raison = "restore reported success with no retrieve function";
    return s != LV2_STATE_SUCCESS;
}

/* ---- Runs longer than the announced maximum block: processed in pieces of the
 * prepared size, they give what runs of that size give, sample for sample, with the
 * same latency, write nothing past the ports' buffers (which end at the edge of
 * readable memory) and allocate nothing on the thread that runs them. */
enum
{
    longueurRun = 65536
};

/* maxBloc: the maxBlockLength option, as an atom:Long (0: no option at all, the plug-in
 * then prepares blocks of 8,192). */
static LV2_Handle instancierAvecMaximum (int64_t maxBloc)
{
    static int64_t valeur;
    valeur = maxBloc;
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, associer (NULL, LV2_BUF_SIZE__maxBlockLength), sizeof valeur, associer (NULL, LV2_ATOM__Long), &valeur },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, NULL },
    };
    const LV2_Feature fCarte = { LV2_URID__map, &carte };
    const LV2_Feature fOptions = { LV2_OPTIONS__options, (void*) options };
    const LV2_Feature* avecMaximum[] = { &fCarte, &fOptions, NULL };
    const LV2_Feature* sansMaximum[] = { &fCarte, NULL };
    LV2_Handle h = descripteur->instantiate (descripteur, 48000.0, dossierBundle, maxBloc > 0 ? avecMaximum : sansMaximum);
    if (h != NULL && descripteur->activate != NULL)
        descripteur->activate (h);
    return h;
}

struct SortieRun
{
    float* canaux[2];
    float latence;
    int allocations;
};

/* Runs longueurRun samples in runs of taille samples through a fresh instance, the
 * input being the same transients each time; en place: the outputs are the inputs'
 * buffers. */
static int executerEnRuns (int64_t maxBloc, int taille, int actif, int enPlace, struct SortieRun* sortie)
{
    LV2_Handle h = instancierAvecMaximum (maxBloc);
    if (h == NULL)
        return 0;
    float* entrees[2];
    for (int c = 0; c < 2; ++c)
    {
        entrees[c] = auBordDuVide (longueurRun * sizeof (float));
        sortie->canaux[c] = enPlace ? entrees[c] : auBordDuVide (longueurRun * sizeof (float));
        if (entrees[c] == NULL || sortie->canaux[c] == NULL)
            return 0;
        for (int i = 0; i < longueurRun; ++i)
        {
            entrees[c][i] = (i % 4000) < 30 ? 0.8f - 0.1f * (float) c : 0.01f * (float) ((i * 7919 + c) % 13 - 6);
            if (! enPlace)
                sortie->canaux[c][i] = temoin;
        }
    }
    float enabled = actif ? 1.0f : 0.0f;
    sortie->latence = -1.0f;
    sortie->allocations = 0;

    for (int debut = 0; debut < longueurRun; debut += taille)
    {
        const int n = longueurRun - debut < taille ? longueurRun - debut : taille;
        /* A host may move its ports between runs; this one moves them along its buffers. */
        descripteur->connect_port (h, entreeG, entrees[0] + debut);
        descripteur->connect_port (h, entreeD, entrees[1] + debut);
        descripteur->connect_port (h, sortieG, sortie->canaux[0] + debut);
        descripteur->connect_port (h, sortieD, sortie->canaux[1] + debut);
        descripteur->connect_port (h, portLatence, &sortie->latence);
        descripteur->connect_port (h, portLatence + 2, &enabled);
        allocations = 0;
        surveille = 1;
        descripteur->run (h, (uint32_t) n);
        surveille = 0;
        sortie->allocations += allocations;
    }

    descripteur->cleanup (h);
    return 1;
}

static int runLong (int64_t maxBloc, int blocPrepare, int actif, int enPlace)
{
    struct SortieRun enBlocs, enUnRun;
    if (! executerEnRuns (maxBloc, blocPrepare, actif, enPlace, &enBlocs)
        || ! executerEnRuns (maxBloc, longueurRun, actif, enPlace, &enUnRun))
    {
        raison = "no instance, or no memory for the buffers";
        return 0;
    }
    static char detail[256];
    raison = detail;
    if (enUnRun.allocations != 0 || enBlocs.allocations != 0)
    {
        snprintf (detail, sizeof detail, "%d allocations in the long run, %d in the runs of %d", enUnRun.allocations, enBlocs.allocations,
                  blocPrepare);
        return 0;
    }
    if (enUnRun.latence != enBlocs.latence || enUnRun.latence < 0.0f)
    {
        snprintf (detail, sizeof detail, "latency %g in the long run, %g in the runs of %d", (double) enUnRun.latence,
                  (double) enBlocs.latence, blocPrepare);
        return 0;
    }
    int actives = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < longueurRun; ++i)
        {
            if (memcmp (&enUnRun.canaux[c][i], &enBlocs.canaux[c][i], sizeof (float)) != 0 || ! isfinite (enUnRun.canaux[c][i]))
            {
                snprintf (detail, sizeof detail, "channel %d, sample %d: %g in the long run, %g in the runs of %d", c, i,
                          (double) enUnRun.canaux[c][i], (double) enBlocs.canaux[c][i], blocPrepare);
                return 0;
            }
            actives += enUnRun.canaux[c][i] != 0.0f;
        }
    snprintf (detail, sizeof detail, "the output is silent");
    return actives > 0;
}

static int runLongApres512 (void) { return runLong (bloc, bloc, 1, 0); }
static int runLongApres512Contourne (void) { return runLong (bloc, bloc, 0, 0); }
static int runLongApres512EnPlace (void) { return runLong (bloc, bloc, 1, 1); }
static int runLongSansMaximum (void) { return runLong (0, 8192, 1, 0); }
/* A maximum beyond what the plug-in prepares for (2^40 samples) is taken as 32,768. */
static int runLongApresMaximumGeant (void) { return runLong ((int64_t) 1 << 40, 32768, 1, 0); }
/* Runs shorter, as long as and longer than the prepared size, in turn: the buffer that
 * takes back a size it had does not allocate either. */
static int runsDeTaillesVariees (void)
{
    static const int tailles[] = { 512, 100, 512, 65536, 700, 37, 512 };
    LV2_Handle h = instancierAvecMaximum (bloc);
    float* canaux[4];
    for (int c = 0; c < 4; ++c)
    {
        canaux[c] = auBordDuVide (longueurRun * sizeof (float));
        if (h == NULL || canaux[c] == NULL)
            return 0;
        for (int i = 0; i < longueurRun; ++i)
            canaux[c][i] = c < 2 ? 0.3f * sinf ((float) i * 0.01f) : temoin;
    }
    int n = 0;
    for (size_t t = 0; t < sizeof tailles / sizeof tailles[0]; ++t)
    {
        for (int c = 0; c < 4; ++c)
            descripteur->connect_port (h, (uint32_t) c, canaux[c] + longueurRun - tailles[t]);
        allocations = 0;
        surveille = 1;
        descripteur->run (h, (uint32_t) tailles[t]);
        surveille = 0;
        n += allocations;
    }
    descripteur->cleanup (h);
    static char detail[96];
    snprintf (detail, sizeof detail, "%d allocations in the runs", n);
    raison = detail;
    return n == 0 && isfinite (canaux[2][0]) && isfinite (canaux[3][0]);
}

/* ---- The UI, from the same library, in a window of the host's. */
static int erreursX;

static int compterErreurX (Display* d, XErrorEvent* e)
{
    char texte[128];
    XGetErrorText (d, e->error_code, texte, sizeof texte);
    fprintf (stderr, "  X error: %s (request %d.%d, resource 0x%lx)\n", texte, e->request_code, e->minor_code, e->resourceid);
    ++erreursX;
    return 0;
}

/* Xlib calls the process's I/O error handler, then the connection's exit handler (libX11
 * 1.7 and later): this host returns from both for its own connection. */
static Display* affichageHote;
static int connexionHotePerdue;
static int (*gestionnaireESPrecedent) (Display*);

static int gestionnaireESHote (Display* d)
{
    if (d == affichageHote)
        return 0;
    return gestionnaireESPrecedent != NULL ? gestionnaireESPrecedent (d) : 0;
}

static void sortieHote (Display* d, void* donnees)
{
    (void) d;
    (void) donnees;
    connexionHotePerdue = 1;
}

static const LV2UI_Descriptor* descripteurUi;
static const LV2UI_Idle_Interface* repos;

static int ouvrirX (void)
{
    XSetErrorHandler (compterErreurX);
    affichageHote = XOpenDisplay (NULL);
    if (affichageHote == NULL)
        return 0;
    gestionnaireESPrecedent = XSetIOErrorHandler (gestionnaireESHote);
    XSetIOErrorExitHandler (affichageHote, sortieHote, NULL);
    const LV2UI_Descriptor* (*fonction) (uint32_t) = (const LV2UI_Descriptor* (*) (uint32_t)) dlsym (module, "lv2ui_descriptor");
    descripteurUi = fonction != NULL ? fonction (0) : NULL;
    repos = descripteurUi != NULL ? descripteurUi->extension_data (LV2_UI__idleInterface) : NULL;
    return descripteurUi != NULL && repos != NULL;
}

static Window fenetreHote (void)
{
    const Window f = XCreateSimpleWindow (affichageHote, DefaultRootWindow (affichageHote), 0, 0, 980, 624, 0, 0, 0);
    XMapWindow (affichageHote, f);
    XSync (affichageHote, False);
    return f;
}

static void ecrireRien (LV2UI_Controller c, uint32_t port, uint32_t taille, uint32_t protocole, const void* tampon)
{
    (void) c, (void) port, (void) taille, (void) protocole, (void) tampon;
}

static LV2UI_Handle ouvrirUi (LV2_Handle instance, Window parent)
{
    LV2UI_Widget widget = NULL;
    const LV2_Feature fCarte = { LV2_URID__map, &carte };
    const LV2_Feature fInstance = { LV2_INSTANCE_ACCESS_URI, instance };
    const LV2_Feature fParent = { LV2_UI__parent, (void*) (uintptr_t) parent };
    const LV2_Feature fRepos = { LV2_UI__idleInterface, NULL };
    const LV2_Feature* features[] = { &fCarte, &fInstance, &fParent, &fRepos, NULL };
    return descripteurUi->instantiate (descripteurUi, "https://bremoni.fr/plugins/druvina", dossierBundle, ecrireRien, NULL, &widget,
                                       features);
}

/* The UI's idle calls for about ms milliseconds (the host's GUI loop). */
static void laisserTourner (LV2UI_Handle ui, int ms)
{
    for (int t = 0; t < ms; t += 10)
    {
        if (ui != NULL)
            repos->idle (ui);
        while (affichageHote != NULL && ! connexionHotePerdue && XPending (affichageHote) > 0)
        {
            XEvent e;
            XNextEvent (affichageHote, &e);
        }
        usleep (10000);
    }
}

#define SANS_X_PASSER()                                                                                                                    \
    if (getenv ("DISPLAY") == NULL || ! ouvrirX())                                                                                         \
    {                                                                                                                                      \
        printf ("  (skipped: no X display)\n");                                                                                            \
        return 1;                                                                                                                          \
    }

/* The host cleans the instance up first, then its UI (the order differs between hosts):
 * the UI's cleanup ends (it once waited for ever on a lock of the freed processor). */
static int uiFermeeApresSonInstance (void)
{
    SANS_X_PASSER();
    LV2_Handle h = nouvelleInstance (dossierBundle);
    LV2UI_Handle ui = ouvrirUi (h, fenetreHote());
    if (ui == NULL)
        return raison = "the UI did not open", 0;
    laisserTourner (ui, 300);
    descripteur->cleanup (h);
    laisserTourner (ui, 300);
    descripteurUi->cleanup (ui);
    return 1;
}

static int uiFermeeAvantSonInstance (void)
{
    SANS_X_PASSER();
    LV2_Handle h = nouvelleInstance (dossierBundle);
    LV2UI_Handle ui = ouvrirUi (h, fenetreHote());
    if (ui == NULL)
        return raison = "the UI did not open", 0;
    laisserTourner (ui, 300);
    descripteurUi->cleanup (ui);
    descripteur->cleanup (h);
    return 1;
}

/* On an X server with no window manager, the plug-in's own X traffic raises no error
 * (it once asked for atoms that only a window manager creates); with a parent window
 * that does not exist, it opens no UI and raises no error either. */
static int aucuneErreurX (Window parent, int uiAttendue)
{
    SANS_X_PASSER();
    LV2_Handle h = nouvelleInstance (dossierBundle);
    LV2UI_Handle ui = ouvrirUi (h, parent != 0 ? parent : fenetreHote());
    laisserTourner (ui, 500);
    if (ui != NULL)
        descripteurUi->cleanup (ui);
    descripteur->cleanup (h);
    XSync (affichageHote, False);
    if ((ui != NULL) != uiAttendue)
        return raison = uiAttendue ? "the UI did not open" : "a UI opened in a window that does not exist", 0;
    if (erreursX != 0)
        return raison = "X errors were raised", 0;
    return 1;
}

static int aucuneErreurXSansGestionnaireDeFenetres (void) { return aucuneErreurX (0, 1); }
static int aucuneErreurXAvecUnParentInexistant (void) { return aucuneErreurX ((Window) 0x3fffff3, 0); }

/* The X server goes away while the UI is open: the plug-in's connection is lost, the
 * host's process is not (it once exited through Xlib's default handler), and the UI and
 * the instance are cleaned up as usual afterwards. The case runs an X server of its own. */
static int serveurXPerduUiOuverte (void)
{
    int tube[2];
    if (pipe (tube) != 0)
        return raison = "pipe", 0;
    const pid_t xvfb = fork();
    if (xvfb == 0)
    {
        char fd[16];
        snprintf (fd, sizeof fd, "%d", tube[1]);
        close (tube[0]);
        execlp ("Xvfb", "Xvfb", "-displayfd", fd, "-noreset", "-nolisten", "tcp", "-screen", "0", "1280x800x24", (char*) NULL);
        _exit (127);
    }
    close (tube[1]);
    /* The number comes in pieces (digits, then the newline): the pipe stays open until
     * the whole line is in, or the server dies of writing into a closed pipe. */
    char numero[16] = { 0 };
    size_t lus = 0;
    for (ssize_t n;
         lus < sizeof numero - 1 && strchr (numero, '\n') == NULL && (n = read (tube[0], numero + lus, sizeof numero - 1 - lus)) > 0;)
        lus += (size_t) n;
    close (tube[0]);
    if (strchr (numero, '\n') == NULL)
    {
        printf ("  (skipped: no Xvfb)\n");
        return 1;
    }
    numero[strcspn (numero, "\n")] = 0;
    char affichage[32];
    snprintf (affichage, sizeof affichage, ":%s", numero);
    setenv ("DISPLAY", affichage, 1);
    if (! ouvrirX())
        return raison = "the case's own X server did not open", 0;

    LV2_Handle h = nouvelleInstance (dossierBundle);
    LV2UI_Handle ui = ouvrirUi (h, fenetreHote());
    if (ui == NULL)
        return raison = "the UI did not open", 0;
    laisserTourner (ui, 500);
    kill (xvfb, SIGKILL);
    waitpid (xvfb, NULL, 0);
    laisserTourner (ui, 1000);
    descripteurUi->cleanup (ui);

    /* The instance still processes. */
    float* eg = canal (0.5f);
    float* ed = canal (0.5f);
    float* sg = canal (temoin);
    float* sd = canal (temoin);
    connecterAudio (h, eg, ed, sg, sd);
    descripteur->run (h, bloc);
    descripteur->cleanup (h);
    if (! connexionHotePerdue)
        return raison = "the host's own connection was not lost: the server did not go away", 0;
    if (intact (sg, 0, bloc) || ! fini (sg))
        return raison = "no output after the server went away", 0;
    return 1;
}

/* A display that accepts and never answers (a frozen server, a stale SSH forwarding):
 * the UI asked for on it gives up within the plug-in's bound (5 s) rather than holding
 * the host's thread for ever, and the instance works on. The host itself makes no X
 * connection here; the parent it names cannot exist anywhere. */
static int uiSurUnAffichageMuet (void)
{
    const int ecoute = socket (AF_INET, SOCK_STREAM, 0);
    int numero = 40;
    for (; numero < 100; ++numero)
    {
        struct sockaddr_in adresse = { 0 };
        adresse.sin_family = AF_INET;
        adresse.sin_port = htons ((uint16_t) (6000 + numero));
        adresse.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        if (bind (ecoute, (struct sockaddr*) &adresse, sizeof adresse) == 0 && listen (ecoute, 16) == 0)
            break;
    }
    if (numero == 100)
        return raison = "no free port for a mute display", 0;
    char affichage[32];
    snprintf (affichage, sizeof affichage, "127.0.0.1:%d", numero);
    setenv ("DISPLAY", affichage, 1);

    const LV2UI_Descriptor* (*fonction) (uint32_t) = (const LV2UI_Descriptor* (*) (uint32_t)) dlsym (module, "lv2ui_descriptor");
    descripteurUi = fonction != NULL ? fonction (0) : NULL;
    if (descripteurUi == NULL)
        return raison = "no UI descriptor", 0;

    LV2_Handle h = nouvelleInstance (dossierBundle);
    struct timeval debut, fin;
    gettimeofday (&debut, NULL);
    LV2UI_Handle ui = ouvrirUi (h, (Window) 0x3fffff3);
    gettimeofday (&fin, NULL);
    const double secondes = (double) (fin.tv_sec - debut.tv_sec) + (double) (fin.tv_usec - debut.tv_usec) / 1e6;
    printf ("  (no UI after %.1f s)\n", secondes);
    if (ui != NULL)
        return raison = "a UI opened on a display that never answered", 0;
    if (secondes > 10.0)
        return raison = "the wait for the display was not bounded", 0;

    float* eg = canal (0.5f);
    float* ed = canal (0.5f);
    float* sg = canal (temoin);
    float* sd = canal (temoin);
    connecterAudio (h, eg, ed, sg, sd);
    descripteur->run (h, bloc);
    descripteur->cleanup (h);
    return ! intact (sg, 0, bloc) && fini (sg);
}

/* ---- The table, each case in its own child. */
struct Cas
{
    const char* nom;
    int (*executer) (void);
};

static const struct Cas cas[] = {
    { "audio ports never connected", portsJamaisConnectes },
    { "audio ports connected to NULL", portsConnectesANull },
    { "inputs unconnected: outputs get processed silence", entreesNonConnectees },
    { "one output connected to NULL: the other is written", uneSortieNonConnectee },
    { "extension_data (NULL) is NULL", extensionDataNull },
    { "sequence claiming 0xfffffff0 bytes", tailleSequenceGeante },
    { "sequence claiming 16 bytes more than its buffer", sequenceTropLongue },
    { "event claiming 0xfffffff0 bytes", tailleEvenementGeante },
    { "last event claiming the bytes past the buffer", dernierEvenementDeborde },
    { "patch:Set property claiming 0xfffffff0 bytes", tailleProprieteGeante },
    { "time:Position property claiming 0xfffffff0 bytes", tailleProprietePositionGeante },
    { "save with every store failing", sauvegardeQuiEchoue },
    { "save with every store succeeding", sauvegardeQuiReussit },
    { "save with no store function", sauvegardeSansStore },
    { "restore with no retrieve function", restaurationSansRetrieve },
    { "run of 65,536 after a maximum of 512: as runs of 512", runLongApres512 },
    { "run of 65,536 after a maximum of 512, bypassed: as runs of 512", runLongApres512Contourne },
    { "run of 65,536 in place after a maximum of 512: as runs of 512", runLongApres512EnPlace },
    { "run of 65,536 with no maximum: as runs of 8,192", runLongSansMaximum },
    { "run of 65,536 after a maximum of 2^40: as runs of 32,768", runLongApresMaximumGeant },
    { "runs of 512, 100, 512, 65,536, 700, 37, 512 after a maximum of 512: no allocation", runsDeTaillesVariees },
    { "UI cleaned up after its instance", uiFermeeApresSonInstance },
    { "UI cleaned up before its instance", uiFermeeAvantSonInstance },
    { "UI on an X server without a window manager: no X error", aucuneErreurXSansGestionnaireDeFenetres },
    { "UI in a parent window that does not exist: no UI, no X error", aucuneErreurXAvecUnParentInexistant },
    { "X server lost while the UI is open: the host goes on", serveurXPerduUiOuverte },
    { "UI on a display that never answers: none, within the bound", uiSurUnAffichageMuet },
};

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf (stderr, "usage: %s <bundle directory>\n", argv[0]);
        return 2;
    }
    dossierBundle = argv[1];
    int echecs = 0;

    for (size_t i = 0; i < sizeof cas / sizeof cas[0]; ++i)
    {
        fflush (stdout);
        const pid_t enfant = fork();
        if (enfant == 0)
        {
            alarm (20); /* a size that wraps makes a reader loop forever */
            if (! charger (dossierBundle))
                _exit (3);
            const int tient = cas[i].executer();
            fflush (stdout); /* what the case printed, before _exit */
            if (! tient)
                fprintf (stderr, "  %s\n", raison);
            _exit (tient ? 0 : 1);
        }
        int statut = 0;
        waitpid (enfant, &statut, 0);
        const int tient = WIFEXITED (statut) && WEXITSTATUS (statut) == 0;
        if (WIFSIGNALED (statut))
            printf ("FAIL  %s (signal %d: %s)\n", cas[i].nom, WTERMSIG (statut), strsignal (WTERMSIG (statut)));
        else
            printf ("%s  %s\n", tient ? "ok  " : "FAIL", cas[i].nom);
        echecs += ! tient;
    }

    printf ("%d of %zu cases failed\n", echecs, sizeof cas / sizeof cas[0]);
    return echecs == 0 ? 0 : 1;
}
