// Reads the frame number of a frame-code clip (16 black/white blocks along the top of the
// picture, see frame_code.sh) from the screen.
//   screen_frames SOURCE_WIDTH 0        the number on screen now, -1 without a picture
//   screen_frames SOURCE_WIDTH SECONDS  samples for that long and prints, as name=value:
//     distinct   distinct frame numbers seen per second
//     longestStillMs  the longest time one number stayed on screen
//     sampleHz   samples per second
//     first, last     the first and the last number seen (-1: none)
//     spanSec    seconds from the first sample to the last
//     lastChangeAt    wall-clock time (seconds since the epoch) the number last changed,
//                or of the first sample when it never did
//     blendedPct samples whose band had a grey block: a picture blended from two frames
//     orReads    samples that a low "any light" threshold would have read as another number
//     picture    where the picture was found: left,right,bandRow (screen pixels)
// A blended picture is read as the frame that weighs more in it (each block against
// mid-grey): a low threshold reads it as the two numbers' bitwise or, a number that was
// never shown, which adds phantom distinct frames and throws the first and last numbers
// (the speed) off.
// With SCREEN_FRAMES_STILLS=MS in the environment, every still of MS or longer goes to
// stderr as "still START_MONOTONIC_SEC MS NUMBER NEXT_NUMBER" (to line up with a trace).
// The picture is found once from its bright middle row (at least 400 pixels wide: a card in
// the middle is not taken for it; watching waits up to 5 s for one); then only the band's row is
// read, on a fixed 4 ms schedule (250 Hz however long a read takes; faster would load the X server
// that both players draw through). A read that overruns its slot is followed at once.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static double wallClock(void) {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static int level(XImage* image, int x, int y) {
    unsigned long p = XGetPixel(image, x, y);
    return ((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255);
}

static int bright(XImage* image, int x, int y) {
    return level(image, x, y) > 150;
}

struct Reading {
    int number;   // each block against mid-grey
    int lowRead;  // each block against the low threshold
    int blended;  // a block was neither near black nor near white
};

// The 16 blocks of the band's row, bit k in the k-th sixteenth of the picture's width.
static struct Reading readNumber(Display* display, Window root, int x0, int x1, int band, int width,
                                 double s) {
    XImage* row = XGetImage(display, root, x0, band, x1 - x0 + 1, 1, AllPlanes, ZPixmap);
    struct Reading r = {0, 0, 0};
    for (int k = 0; k < 16; ++k) {
        const int v = level(row, (int)((width / 16.0 * k + width / 32.0) * s), 0);
        if (v > 3 * 255 / 2)
            r.number |= 1 << k;
        if (v > 150)
            r.lowRead |= 1 << k;
        if (v > 3 * 48 && v < 3 * 207)
            r.blended = 1;
    }
    XDestroyImage(row);
    return r;
}

// Where the picture is: its left and right columns from the bright middle row, its scale
// against the clip's width and the row through its band. False while nothing as wide as a
// picture in a 1280-wide area could be (a card or a notice in the middle) is there.
struct Picture {
    int x0, x1, band;
    double s;
};

static int findPicture(Display* display, Window root, int width, struct Picture* p) {
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    XImage* full =
        XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    const int mid = attributes.height / 2;
    int x0 = -1, x1 = -1;
    for (int x = 0; x < attributes.width; ++x)
        if (bright(full, x, mid)) {
            if (x0 < 0)
                x0 = x;
            x1 = x;
        }
    if (x0 < 0 || x1 - x0 + 1 < 400) {
        XDestroyImage(full);
        return 0;
    }
    const double s = (x1 - x0 + 1) / (double)width;
    int y = mid;
    while (y + 1 < attributes.height && bright(full, x0 + (int)(20 * s), y + 1))
        ++y;
    const int top = y + 1 - (int)lround(width * 9.0 / 16.0 * s);
    XDestroyImage(full);
    p->x0 = x0;
    p->x1 = x1;
    p->s = s;
    p->band = (int)(top + width * 48.0 / 1280.0 * s / 2);
    return p->band >= 0;
}

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const int width = atoi(argv[1]);
    const double seconds = atof(argv[2]);
    Display* display = XOpenDisplay(NULL);
    if (!display)
        return 1;
    Window root = DefaultRootWindow(display);
    struct Picture picture;
    int found = findPicture(display, root, width, &picture);
    // Watching waits up to 5 s for the picture to come (or a card over it to go).
    for (int tries = 0; !found && seconds > 0 && tries < 100; ++tries) {
        nanosleep(&(struct timespec){0, 50000000}, NULL);
        found = findPicture(display, root, width, &picture);
    }
    if (!found) {
        if (seconds <= 0)
            printf("-1\n");
        else
            printf(
                "distinct=0/s longestStillMs=0 sampleHz=0 first=-1 last=-1 spanSec=0 "
                "lastChangeAt=%.3f blendedPct=0 orReads=0 picture=none\n",
                wallClock());
        return 0;
    }
    const int x0 = picture.x0, x1 = picture.x1, band = picture.band;
    const double s = picture.s;
    const double wallOffset = wallClock() - now();

    if (seconds <= 0) {
        printf("%d\n", readNumber(display, root, x0, x1, band, width, s).number);
        XCloseDisplay(display);
        return 0;
    }

    static unsigned char seen[65536];
    memset(seen, 0, sizeof seen);
    int distinct = 0, samples = 0, first = -1, last = -1, blended = 0, orReads = 0;
    double lastChange = 0, longest = 0;
    const char* stillsEnv = getenv("SCREEN_FRAMES_STILLS");
    const double reportStill = stillsEnv ? atof(stillsEnv) / 1000.0 : -1.0;
    const double start = now();
    const double period = 0.004;
    double t = start, due = start;
    while (t - start < seconds) {
        const struct Reading reading = readNumber(display, root, x0, x1, band, width, s);
        const int number = reading.number;
        t = now();
        ++samples;
        blended += reading.blended;
        orReads += reading.lowRead != reading.number;
        due += period;
        if (due > t) {
            const double wait = due - t;
            nanosleep(&(struct timespec){0, (long)(wait * 1e9)}, NULL);
        } else {
            due = t;  // behind: no burst of reads to catch up
        }
        if (first < 0)
            first = number;
        if (number != last) {
            if (last >= 0 && t - lastChange > longest)
                longest = t - lastChange;
            if (last >= 0 && reportStill > 0 && t - lastChange >= reportStill)
                fprintf(stderr, "still %.6f %.0f %d %d\n", lastChange, (t - lastChange) * 1000,
                        last, number);
            last = number;
            lastChange = t;
            if (!seen[number]) {
                seen[number] = 1;
                ++distinct;
            }
        }
    }
    if (t - lastChange > longest)
        longest = t - lastChange;
    printf(
        "distinct=%.1f/s longestStillMs=%.0f sampleHz=%.0f first=%d last=%d spanSec=%.3f "
        "lastChangeAt=%.3f blendedPct=%.1f orReads=%d picture=%d,%d,%d\n",
        distinct / (t - start), longest * 1000, samples / (t - start), first, last, t - start,
        lastChange + wallOffset, 100.0 * blended / samples, orReads, x0, x1, band);
    XCloseDisplay(display);
    return 0;
}
