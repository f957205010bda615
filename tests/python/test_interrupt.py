# Ctrl-C in a long call: KeyboardInterrupt soon after, no worker thread left, the module usable on.
import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import verdalis


def threads():
    return len(os.listdir("/proc/self/task"))


def interrupt_after(seconds, signum=signal.SIGINT):
    """Sends this process the signal from another thread; returns the timer and when it was sent."""
    sent = []

    def send():
        sent.append(time.monotonic())
        os.kill(os.getpid(), signum)

    timer = threading.Timer(seconds, send)
    timer.start()
    return timer, sent


# Each would run for minutes.
LONG_CALLS = {
    "many runs on two threads": lambda: verdalis.batch(runs=2000, steps=2000, threads=2, seed=1),
    "one long run": lambda: verdalis.batch(runs=1, steps=2_000_000, grid=(200, 200), seed=1),
    "a long step": lambda: verdalis.World(grid=(200, 200), seed=1).step(10**7),
}


@pytest.mark.parametrize("call", LONG_CALLS.values(), ids=LONG_CALLS.keys())
def test_ctrl_c_stops_a_long_call_with_keyboard_interrupt(call):
    before = threads()
    timer, sent = interrupt_after(0.5)
    with pytest.raises(KeyboardInterrupt):
        call()
    stopped = time.monotonic()
    timer.join()
    # Within a second by design (polled every 50 ms, runs stop between steps);
    # the bound here only tells a stop from a call left to run its minutes.
    assert stopped - sent[0] < 5
    assert threads() == before
    assert len(verdalis.batch(steps=10, seed=1)) == 11


def test_a_stopped_world_keeps_the_steps_it_made():
    world = verdalis.World(grid=(200, 200), seed=3)
    timer, _ = interrupt_after(0.3)
    with pytest.raises(KeyboardInterrupt):
        world.step(10**7)
    timer.join()
    done = world.step_count
    assert 0 < done < 10**7
    assert world.live == world.state.sum()
    # It goes on as its batch run does, from where it stopped.
    live = world.step(5)
    assert world.step_count == done + 5
    run = verdalis.batch(grid=(200, 200), seed=3, steps=done + 5)
    assert np.array_equal(live, run["live"].to_numpy()[-5:])


def test_a_handler_that_does_not_raise_lets_the_batch_finish():
    caught = []
    previous = signal.signal(signal.SIGUSR1, lambda signum, frame: caught.append(signum))
    try:
        timer, _ = interrupt_after(0.1, signal.SIGUSR1)
        frame = verdalis.batch(runs=30, steps=600, seed=4, threads=2)
        timer.join()
    finally:
        signal.signal(signal.SIGUSR1, previous)
    assert caught == [signal.SIGUSR1]
    assert frame.equals(verdalis.batch(runs=30, steps=600, seed=4, threads=1))


def test_an_exception_from_a_handler_comes_through_as_it_is():
    def fail(signum, frame):
        raise TimeoutError("too long")

    previous = signal.signal(signal.SIGALRM, fail)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.3)
        with pytest.raises(TimeoutError, match="too long"):
            verdalis.batch(runs=2000, steps=2000, seed=1)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


# A child makes a large world twice: once whole, to learn how long that takes
# here, then again to be interrupted a fifth of the way in. It reports when
# the KeyboardInterrupt came and how much memory it still holds.
MAKE_A_WORLD = """
import sys, time
import verdalis

def resident():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024

side = int(sys.argv[1])
before = resident()
start = time.monotonic()
verdalis.World(grid=(side, side), seed=1)
print(time.monotonic() - start, flush=True)
sys.stdin.readline()
print("making", flush=True)
try:
    verdalis.World(grid=(side, side), seed=1)
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), resident() - before, flush=True)
else:
    print("made", time.monotonic(), flush=True)
"""


def test_ctrl_c_calls_off_the_making_of_a_large_world_and_frees_it():
    side = 900  # some 120 MB, a few hundred milliseconds to make
    child = subprocess.Popen([sys.executable, "-c", MAKE_A_WORLD, str(side)],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        whole = float(child.stdout.readline())
        child.stdin.write("\n")
        child.stdin.flush()
        assert child.stdout.readline() == "making\n"
        time.sleep(whole / 5)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=60)
    finally:
        child.kill()
    word, *values = out.split()
    assert word == "interrupted", out
    at, held = float(values[0]), int(values[1])
    # Polled every 50 ms: the stop comes well before the half of the making
    # still to go would have ended.
    assert at - sent < whole / 2, (at - sent, whole)
    # What was made is freed: the world would hold hundreds of megabytes.
    assert held < 32 << 20, held
