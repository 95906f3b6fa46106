// The application root. The workbench screens mount here as they are built.
export function App() {
  return <div className="app" />;
}
