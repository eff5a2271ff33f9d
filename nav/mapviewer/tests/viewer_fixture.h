// A renderer state prepared as the viewer does it: Renderer_Init, then MeshCache_Init; freed
// with the records it still holds.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "nav/env/helpers.h"
#include "nav/mapviewer/mesh_cache.h"
#include "nav/mapviewer/renderer.h"

namespace nav::viewer::test {

class ViewerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Renderer_Init(&s), 1);
    MeshCache_Init(&s);
  }
  void TearDown() override { Renderer_Free(&s); }

  // A record copied into a block of the environment's heap, as the download hands it over.
  static std::uint8_t* block(const std::vector<std::uint8_t>& bytes) {
    auto* p = static_cast<std::uint8_t*>(Helper_Malloc(bytes.size()));
    std::memcpy(p, bytes.data(), bytes.size());
    return p;
  }

  ViewerState s;
};

}  // namespace nav::viewer::test
