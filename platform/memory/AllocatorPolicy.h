#pragma once
// How the process's C allocator treats large blocks; called once at start, before any thread.
namespace veltrim::memory {

/// Blocks of 4 MiB and more (decoded photos, integral images, network activations) are mapped
/// on their own and unmapped when freed. By default the allocator raises that limit each time
/// such a block is freed and then keeps large blocks in its per-thread arenas, whose highest
/// points add up: a cull's footprint then grows with the number of photos instead of staying level.
void returnLargeBlocksOnFree();

}  // namespace veltrim::memory
