// Drives the Copilot runtime named on the command line with the reference TypeScript client
// and prints, as one JSON object, what each call answered. The caller gives the environment
// (a signed-out HOME); the C++ comparison test makes the same calls with our client.
//
//   node drive.mjs PROGRAM
//
// Output: {"protocolVersion": N, "calls": {NAME: {method, params, result | error}}}, where an
// error is the runtime's JSON-RPC {code, message}, or {failed} when the client itself failed.
import { CopilotClient, RuntimeConnection } from "@github/copilot-sdk";

const program = process.argv[2];
if (!program) {
  process.stderr.write("usage: node drive.mjs PROGRAM\n");
  process.exit(2);
}

const client = new CopilotClient({ connection: RuntimeConnection.forStdio({ path: program }) });
await client.start();

// The client's own methods where it has them, its generated RPC surface where not, and its raw
// connection only for what no typed method sends. `connect` with a token goes last: the
// runtime refuses it, and nothing after it should depend on that.
const session = "c0ffee00-0000-4000-8000-0000000000ff";
const calls = [
  ["status", "status.get", {}, () => client.getStatus()],
  ["ping", "ping", { message: "quillmere" }, () => client.ping("quillmere")],
  ["auth", "auth.getStatus", {}, () => client.getAuthStatus()],
  ["models", "models.list", {}, () => client.listModels()],
  ["catalogue", "models.getBuiltInCatalog", {}, () => client.rpc.models.getBuiltInCatalog()],
  ["currentAuth", "account.getCurrentAuth", {}, () => client.rpc.account.getCurrentAuth()],
  ["allUsers", "account.getAllUsers", {}, () => client.rpc.account.getAllUsers()],
  ["quota", "account.getQuota", {}, () => client.rpc.account.getQuota({})],
  ["logout", "account.logout", {}, () => client.rpc.account.logout({})],
  ["resume", "session.resume", { sessionId: session },
    () => client.connection.sendRequest("session.resume", { sessionId: session })],
  ["unknown", "quillmere.unknown", {}, () => client.connection.sendRequest("quillmere.unknown", {})],
  ["connectWithToken", "connect", { token: "quillmere" }, () => client.internalRpc.connect({ token: "quillmere" })],
];

const answers = {};
for (const [name, method, params, call] of calls) {
  const answer = { method, params };
  try {
    answer.result = await call();
  } catch (e) {
    answer.error = typeof e?.code === "number" ? { code: e.code, message: e.message } : { failed: String(e?.message ?? e) };
  }
  answers[name] = answer;
}
process.stdout.write(JSON.stringify({ protocolVersion: client.negotiatedProtocolVersion ?? null, calls: answers }) + "\n");
await client.stop();
