#pragma once

// The allocator's trims, counted: this test program answers malloc_trim itself and passes
// each call on, so that a test can tell whether a step asked for free memory to go back.
int memoryTrims();
