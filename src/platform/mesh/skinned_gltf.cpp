// Skinned glTF 2.0 files read with assimp, mirrored into the game's axes.
#include "platform/mesh/skinned.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <system_error>
#include <unordered_map>

namespace rl::mesh {

using math::Mat4;
using math::Quat;
using math::Vec3;

namespace {

// The file's +x is the asset's left, the game's +x its right: every point,
// direction and matrix is mirrored through x = 0 (M' = S M S).
Vec3 mirrored(const aiVector3D& v) { return Vec3(-v.x, v.y, v.z); }
// A mirror reverses the sense of turns about y and z but keeps turns about x, so y and z change
// sign while w and x stay. A quarter turn about y, (w 0.707, y 0.707), becomes (w 0.707, y
// -0.707), the same turn the other way. The result is normalised so later slerps start from unit
// rotations.
Quat mirrored(const aiQuaternion& q) { return glm::normalize(Quat(q.w, q.x, -q.y, -q.z)); }

Mat4 toGlm(const aiMatrix4x4& m) {
    // assimp is row-major (a1..a4 the first row); glm takes columns.
    return Mat4(m.a1, m.b1, m.c1, m.d1, m.a2, m.b2, m.c2, m.d2, m.a3, m.b3, m.c3, m.d3, m.a4, m.b4, m.c4, m.d4);
}

Mat4 mirrored(const Mat4& m) {
    // s is its own inverse, so mirroring a product equals multiplying the mirrored factors. That
    // is why the loader can chain transforms in file axes and mirror just the final inverse bind.
    const Mat4 s = glm::scale(Mat4(1.0f), Vec3(-1.0f, 1.0f, 1.0f));
    return s * m * s;
}

// Splits a node's local matrix into a bone's rest transform in game axes. Scale is copied
// unmirrored: the two sign flips of S M S cancel on a diagonal matrix.
BoneTransform decompose(const aiMatrix4x4& m) {
    aiVector3D scale, position;
    aiQuaternion rotation;
    m.Decompose(scale, rotation, position);
    BoneTransform b;
    b.position = mirrored(position);
    b.rotation = mirrored(rotation);
    b.scale = Vec3(scale.x, scale.y, scale.z);
    return b;
}

std::string nameOf(const aiString& s) { return std::string(s.C_Str()); }

// The influences of one vertex while its bones are read in turn. Unused slots hold weight 0, and
// the sum is arbitrary until the vertex loop divides by it.
struct Weights {
    std::array<uint8_t, 4> joints{};
    math::Vec4 weights{0.0f};
    // Keeps the four heaviest.
    void add(uint8_t joint, float w) {
        // Empty slots weigh 0, so they fill before anything is replaced. With 0.4, 0.3, 0.2 and
        // 0.1 held, a new 0.15 takes the place of 0.1, while 0.05 would be dropped.
        int lightest = 0;
        for (int k = 1; k < 4; ++k)
            if (weights[k] < weights[lightest]) lightest = k;
        if (w > weights[lightest]) {
            weights[lightest] = w;
            joints[static_cast<size_t>(lightest)] = joint;
        }
    }
};

} // namespace

bool loadSkinnedModel(const std::filesystem::path& file, SkinnedModel& out, std::string& error) {
    // Starting from an empty model drops whatever the caller had in it. Later failures return with
    // the model partly filled, so it is usable only when the result is true.
    out = SkinnedModel{};
    std::error_code ec;
    // The error_code overload turns a file system error into a plain false instead of an
    // exception.
    if (!std::filesystem::is_regular_file(file, ec)) {
        error = "no such file";
        return false;
    }
    // The importer owns the scene, and every aiNode and aiMesh pointer below dies with it on
    // return. Whatever the model keeps has to be copied out.
    Assimp::Importer importer;
    // Must be set before ReadFile(), which runs the weight limiting step. Four matches the slots
    // in Weights.
    importer.SetPropertyInteger(AI_CONFIG_PP_LBW_MAX_WEIGHTS, 4);
    // Only what the data needs: triangles, four weights, normals when missing.
    const aiScene* scene = importer.ReadFile(file.string(), aiProcess_Triangulate | aiProcess_LimitBoneWeights |
                                                               aiProcess_GenSmoothNormals | aiProcess_SortByPType);
    if (!scene || !scene->mRootNode || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE)) {
        error = std::string("not a readable glTF file (") + importer.GetErrorString() + ")";
        return false;
    }
    out.name = file.stem().string();

    // The skeleton: every node a mesh is skinned to, with its ancestors,
    // parents first in the file's order.
    std::unordered_map<std::string, const aiNode*> nodesByName;
    // Mesh bones and animation tracks refer to nodes by name. emplace() keeps the first node met
    // when a name occurs twice, parents before children.
    std::function<void(const aiNode*)> index = [&](const aiNode* n) {
        nodesByName.emplace(nameOf(n->mName), n);
        for (unsigned i = 0; i < n->mNumChildren; ++i)
            index(n->mChildren[i]);
    };
    index(scene->mRootNode);
    std::unordered_map<const aiNode*, bool> wanted;
    std::unordered_map<std::string, Mat4> offsets; // bone name -> inverse bind (file axes)
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        for (unsigned b = 0; b < mesh->mNumBones; ++b) {
            const std::string name = nameOf(mesh->mBones[b]->mName);
            auto it = nodesByName.find(name);
            if (it == nodesByName.end()) continue;
            offsets.emplace(name, toGlm(mesh->mBones[b]->mOffsetMatrix));
            // Marking the whole chain up to the scene root means a bone's parent is always its
            // direct parent node, and the root node itself becomes bone 0.
            for (const aiNode* n = it->second; n; n = n->mParent)
                wanted[n] = true;
        }
    }
    if (offsets.empty()) {
        error = "has no skinned mesh (no mesh names a bone)";
        return false;
    }
    std::unordered_map<const aiNode*, int> boneOf;
    std::vector<Mat4> restGlobal; // file axes
    // A bone gets its index before its children are visited, which gives the lower parent index
    // that Bone promises. Nodes not wanted pass their parent's index through.
    std::function<void(const aiNode*, int)> collect = [&](const aiNode* n, int parent) {
        int self = parent;
        if (wanted.count(n)) {
            self = static_cast<int>(out.bones.size());
            Bone b;
            b.name = nameOf(n->mName);
            b.parent = parent;
            b.rest = decompose(n->mTransformation);
            const Mat4 local = toGlm(n->mTransformation);
            // restGlobal grows in step with out.bones, so one index serves both, and the parent's
            // entry is already there.
            restGlobal.push_back(parent >= 0 ? restGlobal[static_cast<size_t>(parent)] * local : local);
            // Ancestors that no mesh names have no offset matrix in the file. The inverse of their
            // rest transform makes their palette matrix the identity at rest, so meshes riding on
            // them stay where the file puts them.
            auto off = offsets.find(b.name);
            b.inverseBind = mirrored(off != offsets.end() ? off->second : glm::inverse(restGlobal.back()));
            out.bones.push_back(std::move(b));
            boneOf[n] = self;
        }
        for (unsigned i = 0; i < n->mNumChildren; ++i)
            collect(n->mChildren[i], self);
    };
    collect(scene->mRootNode, -1);
    // This has to pass before any geometry is read: it also guarantees that bone indices, 0 to 63,
    // fit the uint8_t joints.
    if (out.bones.size() > kMaxBones) {
        error = "has " + std::to_string(out.bones.size()) + " bones; at most " + std::to_string(kMaxBones) +
                " are drawn";
        return false;
    }

    // Geometry: one slot per material, in the file's material order. A mesh
    // without a skin rides on its node's nearest bone.
    struct Placed {
        const aiMesh* mesh;
        Mat4 global; // the mesh node's transform, file axes (used for unskinned meshes)
        int bone;    // nearest bone at or above the node
    };
    std::vector<Placed> placed;
    // Transforms build up through every node, bone or not, so a mesh below a plain node keeps that
    // node's offset. A mesh used by several nodes is placed once for each and gets its own
    // vertices each time.
    std::function<void(const aiNode*, const Mat4&, int)> place = [&](const aiNode* n, const Mat4& parentGlobal,
                                                                     int bone) {
        const Mat4 global = parentGlobal * toGlm(n->mTransformation);
        if (auto it = boneOf.find(n); it != boneOf.end()) bone = it->second;
        for (unsigned i = 0; i < n->mNumMeshes; ++i)
            if (n->mMeshes[i] < scene->mNumMeshes) placed.push_back({scene->mMeshes[n->mMeshes[i]], global, bone});
        for (unsigned i = 0; i < n->mNumChildren; ++i)
            place(n->mChildren[i], global, bone);
    };
    place(scene->mRootNode, Mat4(1.0f), -1);

    Mesh& mesh = out.mesh;
    mesh.name = out.name;
    // At least one slot exists even without materials, so the size() - 1 used to clamp the slot
    // below cannot wrap.
    std::vector<std::vector<uint32_t>> slotIndices(std::max(1u, scene->mNumMaterials));
    for (const Placed& p : placed) {
        const aiMesh* m = p.mesh;
        if (!(m->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) || !m->HasPositions()) continue;
        // Face indices count from the mesh's own first vertex and are shifted by base into the
        // shared list. After a mesh of 100 vertices, face 0, 1, 2 is stored as 100, 102, 101.
        const uint32_t base = static_cast<uint32_t>(mesh.positions.size());
        std::vector<Weights> skin(m->mNumVertices);
        if (m->mNumBones > 0) {
            for (unsigned b = 0; b < m->mNumBones; ++b) {
                const aiBone* bone = m->mBones[b];
                auto node = nodesByName.find(nameOf(bone->mName));
                if (node == nodesByName.end()) continue;
                // The lookup cannot insert a default entry: each bone node found by name was
                // marked wanted and so has an index.
                const uint8_t joint = static_cast<uint8_t>(boneOf[node->second]);
                for (unsigned w = 0; w < bone->mNumWeights; ++w)
                    if (bone->mWeights[w].mVertexId < m->mNumVertices && bone->mWeights[w].mWeight > 0)
                        skin[bone->mWeights[w].mVertexId].add(joint, bone->mWeights[w].mWeight);
            }
        }
        const bool rigid = m->mNumBones == 0;
        // Skinned vertices are already in the space the offset matrices expect, so their node's
        // transform is left out. Rigid ones have no offset matrix and need it baked in.
        const Mat4 toBind = rigid ? p.global : Mat4(1.0f);
        // The inverse transpose keeps normals perpendicular under uneven scale: a scale of (2, 1,
        // 1) halves a normal's x. Lengths change, hence the division below.
        const glm::mat3 normalToBind = glm::transpose(glm::inverse(glm::mat3(toBind)));
        // A mesh with no bone above it rides on the first one.
        const uint8_t rigidBone = static_cast<uint8_t>(std::max(p.bone, 0));
        for (unsigned v = 0; v < m->mNumVertices; ++v) {
            const Vec3 raw(m->mVertices[v].x, m->mVertices[v].y, m->mVertices[v].z);
            const Vec3 placedPos = Vec3(toBind * math::Vec4(raw, 1.0f));
            mesh.positions.push_back(Vec3(-placedPos.x, placedPos.y, placedPos.z));
            // Stands in when the mesh has no normals or one is too short to divide by.
            Vec3 n(0.0f, 1.0f, 0.0f);
            if (m->HasNormals()) {
                const Vec3 rn = normalToBind * Vec3(m->mNormals[v].x, m->mNormals[v].y, m->mNormals[v].z);
                const float len = glm::length(rn);
                if (len > 1e-8f) n = Vec3(-rn.x, rn.y, rn.z) / len;
            }
            mesh.normals.push_back(n);
            mesh.uvs.push_back(m->HasTextureCoords(0) ? math::Vec2(m->mTextureCoords[0][v].x, m->mTextureCoords[0][v].y)
                                                      : math::Vec2(0.0f));
            Weights w = skin[v];
            const float sum = w.weights.x + w.weights.y + w.weights.z + w.weights.w;
            // Written as !(sum > 0) so a NaN sum also lands here. A vertex without weights follows
            // one bone fully rather than collapsing to the origin.
            if (rigid || !(sum > 0)) {
                w = Weights{};
                w.joints[0] = rigidBone;
                w.weights = math::Vec4(1, 0, 0, 0);
            } else {
                // Dropped influences can leave the sum below 1. Weights 0.4, 0.2, 0.1 and 0.1 sum
                // to 0.8 and become 0.5, 0.25, 0.125 and 0.125.
                w.weights /= sum;
            }
            out.joints.push_back(w.joints);
            out.weights.push_back(w.weights);
        }
        const size_t slot = std::min<size_t>(m->mMaterialIndex, slotIndices.size() - 1);
        for (unsigned f = 0; f < m->mNumFaces; ++f) {
            const aiFace& face = m->mFaces[f];
            if (face.mNumIndices != 3) continue;
            // Mirroring turns triangles over; two corners swap to keep them facing out.
            slotIndices[slot].insert(slotIndices[slot].end(),
                                     {base + face.mIndices[0], base + face.mIndices[2], base + face.mIndices[1]});
        }
    }
    // Each used slot becomes one contiguous index range. Empty slots are skipped, so submesh
    // numbers can differ from material numbers: with material 1 unused, material 2 is submesh 1.
    // Submeshes and slotNames are pushed together to stay parallel.
    for (size_t s = 0; s < slotIndices.size(); ++s) {
        if (slotIndices[s].empty()) continue;
        Submesh sub;
        sub.firstIndex = static_cast<uint32_t>(mesh.indices.size());
        sub.indexCount = static_cast<uint32_t>(slotIndices[s].size());
        mesh.indices.insert(mesh.indices.end(), slotIndices[s].begin(), slotIndices[s].end());
        mesh.submeshes.push_back(sub);
        std::string slotName = s < scene->mNumMaterials ? nameOf(scene->mMaterials[s]->GetName()) : "";
        mesh.slotNames.push_back(slotName.empty() ? "slot" + std::to_string(s) : slotName);
    }
    if (mesh.indices.empty()) {
        error = "has no triangles";
        return false;
    }

    // Clips, keyed on the bones they move; tracks of other nodes are dropped.
    for (unsigned a = 0; a < scene->mNumAnimations; ++a) {
        const aiAnimation* anim = scene->mAnimations[a];
        Clip clip;
        clip.name = nameOf(anim->mName);
        // Clips are looked up by name, so unnamed ones are skipped and the first of a repeated
        // name wins.
        if (clip.name.empty() || out.findClip(clip.name)) continue;
        // Key times are in ticks, and a file may leave the rate at 0. At the fallback of 25, tick
        // 50 is 2 seconds.
        const double perSecond = anim->mTicksPerSecond > 0 ? anim->mTicksPerSecond : 25.0;
        double last = 0;
        for (unsigned c = 0; c < anim->mNumChannels; ++c) {
            const aiNodeAnim* track = anim->mChannels[c];
            auto node = nodesByName.find(nameOf(track->mNodeName));
            if (node == nodesByName.end()) continue;
            auto bone = boneOf.find(node->second);
            if (bone == boneOf.end()) continue;
            Channel ch;
            ch.bone = bone->second;
            for (unsigned k = 0; k < track->mNumPositionKeys; ++k) {
                ch.positionTimes.push_back(static_cast<float>(track->mPositionKeys[k].mTime / perSecond));
                ch.positions.push_back(mirrored(track->mPositionKeys[k].mValue));
            }
            for (unsigned k = 0; k < track->mNumRotationKeys; ++k) {
                ch.rotationTimes.push_back(static_cast<float>(track->mRotationKeys[k].mTime / perSecond));
                ch.rotations.push_back(mirrored(track->mRotationKeys[k].mValue));
            }
            for (unsigned k = 0; k < track->mNumScalingKeys; ++k) {
                ch.scaleTimes.push_back(static_cast<float>(track->mScalingKeys[k].mTime / perSecond));
                const aiVector3D& s = track->mScalingKeys[k].mValue;
                ch.scales.push_back(Vec3(s.x, s.y, s.z));
            }
            // Times ascend, so back() is a track's latest key. Tracks ending at 1.2 and 1.5
            // seconds give a duration of 1.5.
            for (const auto* times : {&ch.positionTimes, &ch.rotationTimes, &ch.scaleTimes})
                if (!times->empty()) last = std::max(last, static_cast<double>(times->back()));
            clip.channels.push_back(std::move(ch));
        }
        clip.duration = static_cast<float>(last);
        out.clips.push_back(std::move(clip));
    }

    // Bounds over every clip, so a body lying on the ground is never culled
    // while any of it shows.
    Pose pose;
    std::vector<Mat4> globals, palette;
    auto cover = [&] {
        skinPalette(out, pose, globals, palette);
        for (size_t v = 0; v < mesh.positions.size(); ++v)
            mesh.bounds.encapsulate(skinPoint(out, palette, v));
    };
    // The rest pose comes first so a model without clips still gets bounds.
    out.restPose(pose);
    cover();
    for (const Clip& c : out.clips) {
        constexpr int kSamples = 12;
        // Thirteen samples include both ends: a 1.2 second clip is posed every 0.1 seconds.
        // Looping is off because it would wrap the last sample to time 0 and miss the end pose.
        for (int k = 0; k <= kSamples; ++k) {
            sampleClip(out, c, c.duration * static_cast<float>(k) / kSamples, false, pose);
            cover();
        }
    }
    return true;
}

} // namespace rl::mesh
