// What the device's resources share: the allocation of their CPU copies and the rebuild of
// every GL object after the GL context has been re-created.
#pragma once

#include <cstddef>

// Allocates a CPU copy (zeroed when asked). Null when the memory is not there; callers report
// that as a failure and never fall back to a scratch area.
void* AllocCpuCopy(size_t bytes, bool zeroed);
void FreeCpuCopy(void* p);
// Makes the next `count` CPU-copy allocations fail (tests of the failure paths).
void FailNextCpuCopyAllocationsForTest(int count);

// Called on a new context right after InitGLShaders: every texture with a CPU copy gets a new
// GL texture (repeat wrapping, linear filtering), every buffer a new GL name and the dirty
// mark (uploaded at its next draw), and every device gives the context its render states
// again. Prints "[GL] Re-uploaded all resources after context reset".
void ReuploadAllGLResources();

// The device's lists of live resources (textures, vertex and index buffers), newest first. Each
// resource keeps the link that points at it (the head or its predecessor's next), so it joins
// and leaves its list in constant time, whatever the number of resources.
template <typename Resource>
void LinkResource(Resource** head, Resource* self, Resource* Resource::*next, Resource** Resource::*link) {
  self->*next = *head;
  if (*head) (*head)->*link = &(self->*next);
  *head = self;
  self->*link = head;
}

template <typename Resource>
void UnlinkResource(Resource* self, Resource* Resource::*next, Resource** Resource::*link) {
  if (!(self->*link)) return;
  *(self->*link) = self->*next;
  if (self->*next) (self->*next)->*link = self->*link;
  self->*next = nullptr;
  self->*link = nullptr;
}
