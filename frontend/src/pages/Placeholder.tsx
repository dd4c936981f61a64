// A page whose screen is not built yet shows its title only.
export function Placeholder({ title }: { title: string }) {
  return (
    <section className="px-6 py-6">
      <h1 className="text-2xl font-semibold">{title}</h1>
    </section>
  );
}
