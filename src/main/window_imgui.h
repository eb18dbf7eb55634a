// main/window_imgui: Dear ImGui and its SDL2 and OpenGL3 backends, for the window's files.
#pragma once

// The ridgeline target may link the ImGui backends without being given their
// include folders; then the headers are reached through /usr/include and the
// backend entry points this client calls are declared here (Dear ImGui 1.86).
#if __has_include(<imgui_impl_sdl.h>)
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#else
#include <imgui/imgui.h>
struct SDL_Window;
typedef union SDL_Event SDL_Event;
IMGUI_IMPL_API bool ImGui_ImplSDL2_InitForOpenGL(SDL_Window* window, void* sdl_gl_context);
IMGUI_IMPL_API void ImGui_ImplSDL2_Shutdown();
IMGUI_IMPL_API void ImGui_ImplSDL2_NewFrame();
IMGUI_IMPL_API bool ImGui_ImplSDL2_ProcessEvent(const SDL_Event* event);
IMGUI_IMPL_API bool ImGui_ImplOpenGL3_Init(const char* glsl_version);
IMGUI_IMPL_API void ImGui_ImplOpenGL3_Shutdown();
IMGUI_IMPL_API void ImGui_ImplOpenGL3_NewFrame();
IMGUI_IMPL_API void ImGui_ImplOpenGL3_RenderDrawData(ImDrawData* draw_data);
IMGUI_IMPL_API bool ImGui_ImplOpenGL3_CreateDeviceObjects();
IMGUI_IMPL_API void ImGui_ImplOpenGL3_DestroyFontsTexture();
#endif
