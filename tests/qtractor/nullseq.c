/* An ALSA sequencer for Qtractor on a machine without one.
 *
 * Qtractor 0.9.31 starts no engine, its audio engine included, unless it can
 * open the ALSA sequencer (/dev/snd/seq), and the machines these tests run on
 * have none. Preloaded into Qtractor (LD_PRELOAD), this library answers the
 * sequencer calls Qtractor makes on a sequencer handle as a sequencer with no
 * MIDI devices would: no client but Qtractor's own is there, so there is
 * nothing to connect to; every event written to it is dropped and none ever
 * arrives; and a queue's time moves on at its tempo while it runs, as
 * Qtractor's MIDI clock expects. On a machine with a sequencer it keeps
 * Qtractor clear of that machine's MIDI devices all the same. The calls that
 * only fill or read libasound's own structures stay libasound's.
 */
#define _POSIX_C_SOURCE 200809L /* clock_gettime, pipe */

#include <alsa/asoundlib.h>

#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* A handle: the read end of a pipe that nothing writes to is the descriptor
   Qtractor polls for incoming events. */
struct _snd_seq
{
    int pipe[2];
    int client;
    int ports;
};

/* libasound's queue status is the kernel's struct snd_seq_queue_status
   (<sound/asequencer.h>, which cannot be included beside <alsa/asoundlib.h>);
   libasound reads it through its accessors and has no setters for it. */
struct queue_status
{
    int queue, events;
    unsigned int tick;
    struct
    {
        unsigned int sec, nsec;
    } time;
    int running, flags;
    char reserved[64];
};

enum
{
    queue_count = 16
};

static struct
{
    int used, running;
    unsigned int tempo, skew, skew_base; /* µs a beat; speed skew / skew_base */
    int ppq;
    double started;     /* seconds, when its count last restarted */
    unsigned int ticks; /* its tick then */
} queues[queue_count];

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int next_client = 128;

static double seconds_now (void)
{
    struct timespec now;
    clock_gettime (CLOCK_MONOTONIC, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

static int valid_queue (int q)
{
    return q >= 0 && q < queue_count && queues[q].used;
}

/* The tick a queue is at; called with the lock held. */
static unsigned int queue_tick (int q)
{
    if (! queues[q].running)
        return queues[q].ticks;
    const double beats = (seconds_now() - queues[q].started) * 1.0e6 / queues[q].tempo;
    return queues[q].ticks + (unsigned int) (beats * queues[q].ppq * queues[q].skew / queues[q].skew_base);
}

/* Restarts a queue's count from where it is; called with the lock held. */
static void queue_rebase (int q)
{
    queues[q].ticks = queue_tick (q);
    queues[q].started = seconds_now();
}

int snd_seq_open (snd_seq_t** handle, const char* name, int streams, int mode)
{
    (void) name, (void) streams, (void) mode;
    if (snd_seq_queue_status_sizeof() != sizeof (struct queue_status))
        return -ENOSYS; /* a libasound whose status is not the kernel's */

    snd_seq_t* seq = calloc (1, sizeof *seq);
    if (seq == NULL)
        return -ENOMEM;
    if (pipe (seq->pipe) != 0)
    {
        const int error = errno;
        free (seq);
        return -error;
    }

    pthread_mutex_lock (&lock);
    seq->client = next_client++;
    pthread_mutex_unlock (&lock);
    *handle = seq;
    return 0;
}

int snd_seq_close (snd_seq_t* seq)
{
    close (seq->pipe[0]);
    close (seq->pipe[1]);
    free (seq);
    return 0;
}

int snd_seq_client_id (snd_seq_t* seq)
{
    return seq->client;
}

int snd_seq_set_client_name (snd_seq_t* seq, const char* name)
{
    (void) seq, (void) name;
    return 0;
}

int snd_seq_poll_descriptors_count (snd_seq_t* seq, short events)
{
    (void) seq, (void) events;
    return 1;
}

int snd_seq_poll_descriptors (snd_seq_t* seq, struct pollfd* fds, unsigned int space, short events)
{
    (void) events;
    if (space < 1)
        return 0;
    fds->fd = seq->pipe[0];
    fds->events = POLLIN;
    fds->revents = 0;
    return 1;
}

/* Nothing ever arrives. */
int snd_seq_event_input (snd_seq_t* seq, snd_seq_event_t** event)
{
    (void) seq;
    *event = NULL;
    return -EAGAIN;
}

int snd_seq_event_input_pending (snd_seq_t* seq, int fetch)
{
    (void) seq, (void) fetch;
    return 0;
}

int snd_seq_drop_input (snd_seq_t* seq)
{
    (void) seq;
    return 0;
}

/* Everything sent is dropped: there is no one to receive it. */
int snd_seq_event_output (snd_seq_t* seq, snd_seq_event_t* event)
{
    (void) seq, (void) event;
    return 0;
}

int snd_seq_event_output_direct (snd_seq_t* seq, snd_seq_event_t* event)
{
    (void) seq, (void) event;
    return 0;
}

int snd_seq_drain_output (snd_seq_t* seq)
{
    (void) seq;
    return 0;
}

int snd_seq_drop_output (snd_seq_t* seq)
{
    (void) seq;
    return 0;
}

int snd_seq_remove_events (snd_seq_t* seq, snd_seq_remove_events_t* which)
{
    (void) seq, (void) which;
    return 0;
}

/* Qtractor's own ports. */
int snd_seq_create_simple_port (snd_seq_t* seq, const char* name, unsigned int caps, unsigned int type)
{
    (void) name, (void) caps, (void) type;
    return seq->ports++;
}

int snd_seq_delete_simple_port (snd_seq_t* seq, int port)
{
    (void) seq, (void) port;
    return 0;
}

int snd_seq_get_port_info (snd_seq_t* seq, int port, snd_seq_port_info_t* info)
{
    (void) seq;
    snd_seq_port_info_set_port (info, port);
    return 0;
}

int snd_seq_set_port_info (snd_seq_t* seq, int port, snd_seq_port_info_t* info)
{
    (void) seq, (void) port, (void) info;
    return 0;
}

/* No other client, no device, nothing to connect to. */
int snd_seq_get_any_client_info (snd_seq_t* seq, int client, snd_seq_client_info_t* info)
{
    (void) seq, (void) client, (void) info;
    return -ENOENT;
}

int snd_seq_get_any_port_info (snd_seq_t* seq, int client, int port, snd_seq_port_info_t* info)
{
    (void) seq, (void) client, (void) port, (void) info;
    return -ENOENT;
}

int snd_seq_query_next_client (snd_seq_t* seq, snd_seq_client_info_t* info)
{
    (void) seq, (void) info;
    return -ENOENT;
}

int snd_seq_query_next_port (snd_seq_t* seq, snd_seq_port_info_t* info)
{
    (void) seq, (void) info;
    return -ENOENT;
}

int snd_seq_query_port_subscribers (snd_seq_t* seq, snd_seq_query_subscribe_t* subscribers)
{
    (void) seq, (void) subscribers;
    return -ENOENT;
}

int snd_seq_subscribe_port (snd_seq_t* seq, snd_seq_port_subscribe_t* subscription)
{
    (void) seq, (void) subscription;
    return -ENOENT;
}

int snd_seq_unsubscribe_port (snd_seq_t* seq, snd_seq_port_subscribe_t* subscription)
{
    (void) seq, (void) subscription;
    return -ENOENT;
}

/* Queues, at ALSA's default of 120 beats a minute and 96 ticks a beat. */
int snd_seq_alloc_queue (snd_seq_t* seq)
{
    (void) seq;
    pthread_mutex_lock (&lock);
    for (int q = 0; q < queue_count; ++q)
    {
        if (! queues[q].used)
        {
            queues[q].used = 1;
            queues[q].running = 0;
            queues[q].tempo = 500000;
            queues[q].ppq = 96;
            queues[q].skew = queues[q].skew_base = 0x10000;
            queues[q].ticks = 0;
            pthread_mutex_unlock (&lock);
            return q;
        }
    }
    pthread_mutex_unlock (&lock);
    return -ENOMEM;
}

int snd_seq_free_queue (snd_seq_t* seq, int q)
{
    (void) seq;
    pthread_mutex_lock (&lock);
    const int valid = valid_queue (q);
    if (valid)
        queues[q].used = 0;
    pthread_mutex_unlock (&lock);
    return valid ? 0 : -EINVAL;
}

int snd_seq_set_queue_timer (snd_seq_t* seq, int q, snd_seq_queue_timer_t* timer)
{
    (void) seq, (void) timer;
    return valid_queue (q) ? 0 : -EINVAL;
}

int snd_seq_control_queue (snd_seq_t* seq, int q, int type, int value, snd_seq_event_t* event)
{
    (void) seq, (void) event;
    pthread_mutex_lock (&lock);
    const int valid = valid_queue (q);
    if (valid)
    {
        switch (type)
        {
            case SND_SEQ_EVENT_START:
                queues[q].ticks = 0;
                queues[q].started = seconds_now();
                queues[q].running = 1;
                break;
            case SND_SEQ_EVENT_CONTINUE:
                queues[q].started = seconds_now();
                queues[q].running = 1;
                break;
            case SND_SEQ_EVENT_STOP:
                queue_rebase (q);
                queues[q].running = 0;
                break;
            case SND_SEQ_EVENT_SETPOS_TICK:
                queues[q].ticks = (unsigned int) value;
                queues[q].started = seconds_now();
                break;
            case SND_SEQ_EVENT_TEMPO:
                queue_rebase (q);
                if (value > 0)
                    queues[q].tempo = (unsigned int) value;
                break;
            default: break;
        }
    }
    pthread_mutex_unlock (&lock);
    return valid ? 0 : -EINVAL;
}

int snd_seq_get_queue_status (snd_seq_t* seq, int q, snd_seq_queue_status_t* status)
{
    (void) seq;
    struct queue_status* s = (struct queue_status*) (void*) status;
    pthread_mutex_lock (&lock);
    const int valid = valid_queue (q);
    if (valid)
    {
        memset (s, 0, sizeof *s);
        s->queue = q;
        s->tick = queue_tick (q);
        s->running = queues[q].running;
    }
    pthread_mutex_unlock (&lock);
    return valid ? 0 : -EINVAL;
}

int snd_seq_get_queue_tempo (snd_seq_t* seq, int q, snd_seq_queue_tempo_t* tempo)
{
    (void) seq;
    pthread_mutex_lock (&lock);
    const int valid = valid_queue (q);
    if (valid)
    {
        snd_seq_queue_tempo_set_tempo (tempo, queues[q].tempo);
        snd_seq_queue_tempo_set_ppq (tempo, queues[q].ppq);
        snd_seq_queue_tempo_set_skew (tempo, queues[q].skew);
        snd_seq_queue_tempo_set_skew_base (tempo, queues[q].skew_base);
    }
    pthread_mutex_unlock (&lock);
    return valid ? 0 : -EINVAL;
}

int snd_seq_set_queue_tempo (snd_seq_t* seq, int q, snd_seq_queue_tempo_t* tempo)
{
    (void) seq;
    pthread_mutex_lock (&lock);
    const int valid = valid_queue (q);
    if (valid)
    {
        queue_rebase (q);
        if (snd_seq_queue_tempo_get_tempo (tempo) > 0)
            queues[q].tempo = snd_seq_queue_tempo_get_tempo (tempo);
        if (snd_seq_queue_tempo_get_ppq (tempo) > 0)
            queues[q].ppq = snd_seq_queue_tempo_get_ppq (tempo);
        if (snd_seq_queue_tempo_get_skew_base (tempo) > 0)
        {
            queues[q].skew = snd_seq_queue_tempo_get_skew (tempo);
            queues[q].skew_base = snd_seq_queue_tempo_get_skew_base (tempo);
        }
    }
    pthread_mutex_unlock (&lock);
    return valid ? 0 : -EINVAL;
}
