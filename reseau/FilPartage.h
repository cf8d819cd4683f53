#pragma once

#include <memory>
#include <mutex>

namespace bremoni::reseau
{
// The one Fil of the process, shared by whoever uses it: the first to ask creates
// it (creer returns a new Fil with its thread started), the last to let it go
// destroys it, which stops its thread, and the next to ask after that gets a new
// one. Any thread; the creation runs under the lock, so two first askers never
// make two.
template <typename Fil>
class FilPartage
{
public:
    template <typename Creer>
    static std::shared_ptr<Fil> obtenir (Creer&& creer)
    {
        const std::lock_guard<std::mutex> l (verrou);
        auto fil = instance.lock();
        if (fil == nullptr)
        {
            fil = std::shared_ptr<Fil> (creer());
            instance = fil;
        }
        return fil;
    }

private:
    inline static std::mutex verrou;
    inline static std::weak_ptr<Fil> instance;
};
} // namespace bremoni::reseau
